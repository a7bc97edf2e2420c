#include "support/launch.h"

#include <gtest/gtest.h>
