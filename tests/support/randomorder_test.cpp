#include "support/randomorder.h"

#include <gtest/gtest.h>
