#include "platform/desktopshell.h"

#include <gtest/gtest.h>
