#include "support/patterns.h"

#include <gtest/gtest.h>
