#include "platform/windowlist.h"

#include <gtest/gtest.h>
