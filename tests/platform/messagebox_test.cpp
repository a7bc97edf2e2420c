#include "platform/messagebox.h"

#include <gtest/gtest.h>
