#include "support/fields.h"

#include <gtest/gtest.h>

TEST(Getdelimel, Smoke) { EXPECT_EQ(getdelimel("a;b;c", ";", 2), "b"); }
