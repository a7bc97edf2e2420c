/*
 * DisplayText decodes UTF-8, takes invalid UTF-8 as Latin-1, and keeps an embedded NUL.
 */
#include "platform/textcodec.h"

#include <gtest/gtest.h>

TEST(DisplayText, ReadsUtf8AndFallsBackToLatin1) {
    EXPECT_EQ(DisplayText("Caf\xc3\xa9"), QString::fromUtf8("Café"));
    EXPECT_EQ(DisplayText("Caf\xe9"), QString::fromUtf8("Café"));
    EXPECT_EQ(DisplayText(std::string("a\0b", 3)).size(), 3);
}
