/*
 * Tests the text field helpers: field lookup by number with plain delimiters and with CSV quoting,
 * the sequential getters that keep a cursor between calls, and the replace, pad,
 * number-formatting, rounding and line-break helpers. Sequential getters are called with n
 * counting up from 1 on one string object; kEndMarker means past the last field, and AllFields is
 * the loop a caller writes. MessageRecorder captures the messages shown during a test, so a test
 * can demand that none appear, or exactly one report.
 */
#include "support/fields.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tests/testing.h"

using namespace std::string_literals;

namespace {

// One lookup: field n of text split at any byte in delimiters, and the result expected.
struct FieldCase {
    std::string text;
    std::string delimiters;
    int n;
    std::string expected;
};

using SequentialGetter = std::string (*)(const std::string&, std::string_view, int);

// Pairs a getter with the name its mismatch report must contain.
struct NamedGetter {
    SequentialGetter get;
    const char* name;
};

// The three sequential getters share one contract, so each test runs the same checks over every
// entry.
const std::vector<NamedGetter> kSequentialGetters = {
    {sqgetdelimel, "sqgetdelimel"},
    {sqcsvdelimel, "sqcsvdelimel"},
    {sqgetdelimel3, "sqgetdelimel3"},
};

// Every field up to the end marker, as a caller's loop collects them.
std::vector<std::string> AllFields(SequentialGetter get, const std::string& text,
                                   std::string_view delimiters) {
    std::vector<std::string> fields;
    // Stops at the first kEndMarker and returns the fields before it; empty fields are kept, so
    // "a,,b," gives four fields.
    for (int n = 1;; ++n) {
        std::string field = get(text, delimiters, n);
        if (field == kEndMarker) {
            return fields;
        }
        fields.push_back(field);
    }
}

}  // namespace

TEST(Getdelimel, FindsFieldsByNumberWithEndMarkerPastTheLast) {
    // Fields count from 1. An n of 0 or less gives empty text, and any n past the last field gives
    // kEndMarker. Each delimiter byte splits on its own and empty fields count, so a trailing
    // delimiter adds an empty field and empty text still has one empty field. A zero byte ends the
    // text even inside a std::string, and a zero byte given as a delimiter splits nothing.
    const std::vector<FieldCase> cases = {
        {"a;b;c", ";", 1, "a"},
        {"a;b;c", ";", 2, "b"},
        {"a;b;c", ";", 3, "c"},
        {"a;b;c", ";", 4, kEndMarker},
        {"a;b;c", ";", 9, kEndMarker},
        {"a;b;c", ";", 0, ""},
        {"a;b;c", ";", -1, ""},
        {"a b,c", ", ", 1, "a"},
        {"a b,c", ", ", 2, "b"},
        {"a b,c", ", ", 3, "c"},
        {"a,,b", ",", 2, ""},
        {"a,,b", ",", 3, "b"},
        {"a,,b", ",", 4, kEndMarker},
        {"a,b,", ",", 3, ""},
        {"a,b,", ",", 4, kEndMarker},
        {",", ",", 1, ""},
        {",", ",", 2, ""},
        {"", ",", 1, ""},
        {"", ",", 2, kEndMarker},
        {"abc", "", 1, "abc"},
        {"abc", "", 2, kEndMarker},
        // Quotes are ordinary bytes here.
        {"\"a,b\",c", ",", 2, "b\""},
        // Bytes above 127 work as delimiters and as field bytes.
        {"a\xff\xe9\xffz", "\xff", 2, "\xe9"},
        {"a\xff\xe9\xffz", "\xff", 3, "z"},
        // The walk ends at the first zero byte.
        {"a,b\0c,d"s, ",", 2, "b"},
        {"a,b\0c,d"s, ",", 3, kEndMarker},
        {"\0a,b"s, ",", 1, ""},
        {"\0a,b"s, ",", 2, kEndMarker},
        {"a,\0b"s, ",", 2, ""},
        {"a,\0b"s, ",", 3, kEndMarker},
        {"a\0b"s, "\0"s, 2, kEndMarker},
    };
    for (const FieldCase& c : cases) {
        EXPECT_EQ(getdelimel(c.text, c.delimiters, c.n), c.expected)
            << "text \"" << c.text << "\" delimiters \"" << c.delimiters << "\" n " << c.n;
    }
}

TEST(Csvdelimel, QuotesProtectDelimitersAndBelongToNoField) {
    // Quoted stretches keep their delimiters and lose their quote marks, and a doubled quote adds
    // no character: the first quoted case gives "ab". A quote may open in the middle of a field,
    // and the field's parts are joined. A zero byte ends the text even inside quotes.
    const std::vector<FieldCase> cases = {
        {"1,\"2,3\",4", ",", 1, "1"},
        {"1,\"2,3\",4", ",", 2, "2,3"},
        {"1,\"2,3\",4", ",", 3, "4"},
        {"1,\"2,3\",4", ",", 4, kEndMarker},
        {"\"a\"\"b\"", ",", 1, "ab"},
        {"x,\"\",y", ",", 2, ""},
        {"x,\"\",y", ",", 3, "y"},
        {"a;\"b;c\";d", ";", 2, "b;c"},
        {"pre\"mid,dle\"post,z", ",", 1, "premid,dlepost"},
        {"pre\"mid,dle\"post,z", ",", 2, "z"},
        // An unclosed quote runs to the end.
        {"\"a,b", ",", 1, "a,b"},
        {"\"a,b", ",", 2, kEndMarker},
        {"", ",", 1, ""},
        {"", ",", 2, kEndMarker},
        {"a,b", ",", 0, ""},
        {"\"a\0,b\",c"s, ",", 1, "a"},
        {"\"a\0,b\",c"s, ",", 2, kEndMarker},
    };
    for (const FieldCase& c : cases) {
        EXPECT_EQ(csvdelimel(c.text, c.delimiters, c.n), c.expected)
            << "text \"" << c.text << "\" n " << c.n;
    }
}

TEST(SequentialGetters, WalkEveryFieldInTurnUntilTheEndMarker) {
    MessageRecorder messages;
    // Each getter walks "x,y,z" in order and keeps answering kEndMarker after the last field,
    // however often it is asked.
    for (const NamedGetter& getter : kSequentialGetters) {
        const std::string text = "x,y,z";
        EXPECT_EQ(getter.get(text, ",", 1), "x") << getter.name;
        EXPECT_EQ(getter.get(text, ",", 2), "y") << getter.name;
        EXPECT_EQ(getter.get(text, ",", 3), "z") << getter.name;
        EXPECT_EQ(getter.get(text, ",", 4), kEndMarker) << getter.name;
        EXPECT_EQ(getter.get(text, ",", 5), kEndMarker) << getter.name;

        const std::string withEmpties = "a,,b,";
        EXPECT_EQ(AllFields(getter.get, withEmpties, ","),
                  (std::vector<std::string>{"a", "", "b", ""}))
            << getter.name;
        const std::string empty;
        // Empty text still yields one empty field before the end marker.
        EXPECT_EQ(AllFields(getter.get, empty, ","), std::vector<std::string>{""}) << getter.name;
        const std::string zeroInside = "p,q\0r,s"s;
        // The zero byte ends the walk after "q", so "r" and "s" are never returned.
        EXPECT_EQ(AllFields(getter.get, zeroInside, ","), (std::vector<std::string>{"p", "q"}))
            << getter.name;
    }
    // Normal use must show no messages.
    EXPECT_TRUE(messages.shown.empty());
}

TEST(SequentialGetters, SkipAheadAndAnswerEmptyForAnEarlierField) {
    MessageRecorder messages;
    for (const NamedGetter& getter : kSequentialGetters) {
        const std::string text = "a,b,c,d";
        EXPECT_EQ(getter.get(text, ",", 1), "a") << getter.name;
        // Asking for 3 right after 1 skips field 2 without returning it.
        EXPECT_EQ(getter.get(text, ",", 3), "c") << getter.name;
        // Going back walks to the end, so the fields after it are gone too.
        EXPECT_EQ(getter.get(text, ",", 2), "") << getter.name;
        EXPECT_EQ(getter.get(text, ",", 5), kEndMarker) << getter.name;
        // n = 1 starts over.
        EXPECT_EQ(getter.get(text, ",", 1), "a") << getter.name;
        // After the restart, n may jump straight to 4.
        EXPECT_EQ(getter.get(text, ",", 4), "d") << getter.name;
    }
    EXPECT_TRUE(messages.shown.empty());
}

TEST(SequentialGetters, ReportPointerMismatchAndEndTheIteration) {
    for (const NamedGetter& getter : kSequentialGetters) {
        MessageRecorder messages;
        const std::string started = "x,y,z";
        const std::string other = started;  // equal bytes, another object
        ASSERT_EQ(getter.get(started, ",", 1), "x") << getter.name;

        // The cursor is tied to the string object, not its bytes: continuing with an equal copy is
        // reported once, under the getter's name, and answered with kEndMarker.
        EXPECT_EQ(getter.get(other, ",", 2), kEndMarker) << getter.name;
        ASSERT_EQ(messages.shown.size(), 1u) << getter.name;
        EXPECT_EQ(messages.shown[0].kind, MessageKind::Report);
        EXPECT_EQ(messages.shown[0].text, std::string("Pointer mismatch in ") + getter.name);

        // The iteration is dropped: not even the original text resumes it.
        EXPECT_EQ(getter.get(started, ",", 2), kEndMarker) << getter.name;
        EXPECT_EQ(getter.get(started, ",", 3), kEndMarker) << getter.name;

        // A new walk may start on any object with n = 1, and that object is then the one followed.
        EXPECT_EQ(getter.get(other, ",", 1), "x") << getter.name;
        EXPECT_EQ(getter.get(other, ",", 2), "y") << getter.name;
    }
}

TEST(SequentialGetters, KeepIndependentCursorsWhenNested) {
    MessageRecorder messages;
    const std::string outer = "a b";
    const std::string inner3 = "1;2;3";
    const std::string innerCsv = "\"p,q\",r";
    std::string walked;
    // Three different getters are nested three deep, and each inner walk runs in full for every
    // outer field, so no getter's cursor may disturb another's. The expected text shows both outer
    // fields, each with three numbers, and each number with both CSV cells.
    for (int i = 1;; ++i) {
        const std::string field = sqgetdelimel(outer, " ", i);
        if (field == kEndMarker) {
            break;
        }
        walked += field + ":";
        for (int j = 1;; ++j) {
            const std::string number = sqgetdelimel3(inner3, ";", j);
            if (number == kEndMarker) {
                break;
            }
            walked += number;
            for (int k = 1;; ++k) {
                const std::string cell = sqcsvdelimel(innerCsv, ",", k);
                if (cell == kEndMarker) {
                    break;
                }
                walked += "[" + cell + "]";
            }
        }
        walked += "|";
    }
    EXPECT_EQ(walked,
              "a:1[p,q][r]2[p,q][r]3[p,q][r]|"
              "b:1[p,q][r]2[p,q][r]3[p,q][r]|");
    EXPECT_TRUE(messages.shown.empty());
}

TEST(ReplaceTextEx, ReplacesFromTheLeftWithoutOverlaps) {
    struct Case {
        std::string text;
        std::string find;
        std::string replacement;
        bool matchCase;
        bool firstOnly;
        std::string expected;
    };
    // Matching runs left to right and resumes after each replacement, so "aaa" with "aa" gives
    // "ba", and a replacement that contains the find text is not searched again: "abab" becomes
    // "abababab". An empty find changes nothing. Ignoring case folds only ASCII letters.
    const std::vector<Case> cases = {
        {"aXbxc", "x", "-", false, false, "a-b-c"},
        {"aXbxc", "x", "-", true, false, "aXb-c"},
        {"aXbxc", "x", "-", false, true, "a-bxc"},
        {"one two two", "two", "three", true, true, "one three two"},
        {"one two two", "TWO", "2", false, false, "one 2 2"},
        {"one two two", "TWO", "2", true, false, "one two two"},
        {"aaa", "aa", "b", true, false, "ba"},
        {"abab", "ab", "abab", true, false, "abababab"},
        {"a.b.", ".", "", true, false, "ab"},
        {"abc", "b", "xyz", true, false, "axyzc"},
        {"abc", "", "x", true, false, "abc"},
        {"", "a", "b", true, false, ""},
        {"abc", "abcd", "x", false, false, "abc"},
        // Only ASCII letters fold: bytes above 127 compare as they are.
        {"x\xc4x\xe4", "\xe4", "!", false, false, "x\xc4x!"},
        // A longer find is looked for up to the first zero byte only.
        {"ab\0ab"s, "ab", "X", true, false, "X\0ab"s},
        {"\0ab"s, "AB", "X", false, false, "\0ab"s},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReplaceTextEx(c.text, c.find, c.replacement, c.matchCase, c.firstOnly),
                  c.expected)
            << "\"" << c.text << "\" find \"" << c.find << "\" matchCase " << c.matchCase
            << " firstOnly " << c.firstOnly;
        // ReplaceText must equal ReplaceTextEx with firstOnly off, so it is checked only on those
        // cases.
        if (!c.firstOnly) {
            EXPECT_EQ(ReplaceText(c.text, c.find, c.replacement, c.matchCase), c.expected);
        }
    }
}

TEST(PadText, FillsOrCutsToExactWidth) {
    struct Case {
        std::string text;
        int width;
        char fill;
        bool padLeft;
        std::string expected;
    };
    // A longer text is cut to its first width bytes whichever side is padded, and a width of 0 or
    // less gives empty text.
    const std::vector<Case> cases = {
        {"ab", 5, '*', true, "***ab"},   {"ab", 5, '*', false, "ab***"},
        {"abcdef", 3, '*', true, "abc"}, {"abcdef", 3, '*', false, "abc"},
        {"abc", 3, '*', true, "abc"},    {"abc", 0, '*', true, ""},
        {"abc", -2, '*', true, ""},      {"", 2, '0', true, "00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PadText(c.text, c.width, c.fill, c.padLeft), c.expected)
            << "\"" << c.text << "\" width " << c.width << " padLeft " << c.padLeft;
    }
}

TEST(ZeroPadInt64, PadsWithZerosAfterTheSignAndCutsFromTheRight) {
    struct Case {
        int64_t value;
        int width;
        std::string expected;
    };
    const int64_t min = std::numeric_limits<int64_t>::min();
    const int64_t max = std::numeric_limits<int64_t>::max();
    // Zeros go after the minus sign, and the sign counts toward the width. When the digits do not
    // fit, the leftmost width characters stay, so 12345 at width 3 gives "123" and the minimum at
    // width 4 gives "-922". The minimum is included because its magnitude has no positive int64.
    const std::vector<Case> cases = {
        {-42, 5, "-0042"},
        {12345, 3, "123"},
        {-12345, 4, "-123"},
        {750, 10, "0000000750"},
        {0, 3, "000"},
        {7, 1, "7"},
        {max, 19, "9223372036854775807"},
        {min, 20, "-9223372036854775808"},
        {min, 25, "-000009223372036854775808"},
        {min, 4, "-922"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZeroPadInt64(c.value, c.width), c.expected) << c.value << " width " << c.width;
    }
}

TEST(FormatThousands, GroupsDigitsByThreeWithTheUsersSeparator) {
    // The separator comes from the system locale, so the expected texts are written with ',' and
    // the real separator is put in with ReplaceText, which is tested above.
    const std::string separator = QLocale::system().groupSeparator().toStdString();
    ASSERT_FALSE(separator.empty());
    struct Case {
        int64_t value;
        std::string expected;  // ',' stands for the separator
    };
    const std::vector<Case> cases = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {1234567, "1,234,567"},
        {100000, "100,000"},
        {-999, "-999"},
        {-1234567, "-1,234,567"},
        {std::numeric_limits<int64_t>::min(), "-9,223,372,036,854,775,808"},
    };
    for (const Case& c : cases) {
        const std::string expected = ReplaceText(c.expected, ",", separator, true);
        EXPECT_EQ(FormatThousands(c.value), expected) << c.value;
    }
}

TEST(FloatToText, GivesShortestFormWithFifteenSignificantDigits) {
    struct Case {
        double value;
        std::string expected;
    };
    // At most fifteen significant digits are shown. 0.1 + 0.2 prints as 0.3 because its error lies
    // beyond them, and 1/3 shows fifteen 3s. Very large and very small values switch to exponent
    // form: 1e14 stays plain, but 1e20 does not.
    const std::vector<Case> cases = {
        {0.1, "0.1"},
        {0.1 + 0.2, "0.3"},
        {0.0, "0"},
        {100.0, "100"},
        {-2.5, "-2.5"},
        {1.0 / 3.0, "0.333333333333333"},
        {1e14, "100000000000000"},
        {1e20, "1e+20"},
        {123456789012345678.0, "1.23456789012346e+17"},
        {0.00001, "1e-05"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FloatToText(c.value), c.expected) << c.expected;
    }
}

TEST(RoundToDigits, RoundsHalvesAwayFromZero) {
    struct Case {
        double value;
        int digits;
        double expected;
        std::string text;
    };
    // Halves go away from zero at any number of digits, and negative digits round to tens or
    // hundreds: 1250 at -2 gives 1300.
    const std::vector<Case> cases = {
        {2.5, 0, 3.0, "3"},
        {-2.5, 0, -3.0, "-3"},
        {2.4999, 0, 2.0, "2"},
        {0.125, 2, 0.13, "0.13"},
        {-0.125, 2, -0.13, "-0.13"},
        {1234.5678, 2, 1234.57, "1234.57"},
        {1250.0, -2, 1300.0, "1300"},
        {7.0, 3, 7.0, "7"},
        // A small negative value rounds to a plain zero, not "-0".
        {-0.001, 2, 0.0, "0"},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(RoundToDigits(c.value, c.digits), c.expected)
            << c.value << " to " << c.digits;
        // The text form must show the same rounded value without trailing zeros.
        EXPECT_EQ(RoundToText(c.value, c.digits), c.text) << c.value << " to " << c.digits;
    }
}

TEST(NearlyEqual, ToleratesLessThanFiveHundredThousandths) {
    struct Case {
        double a;
        double b;
        bool expected;
    };
    // A date-time number counts days, so 1/86400 is one second. Four seconds is about 0.000046 and
    // within tolerance; five seconds is about 0.000058 and is not.
    const double day = 45000.5;  // a date-time number
    const std::vector<Case> cases = {
        {1.0, 1.0, true},
        {1.0, 1.000049, true},
        {1.000049, 1.0, true},
        {1.0, 1.000051, false},
        {1.000051, 1.0, false},
        {0.0, -0.000049, true},
        {day, day + 4.0 / 86400.0, true},
        {day, day + 5.0 / 86400.0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NearlyEqual(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    }
}

TEST(SmallTextHelpers, TouchOnlyAsciiAndControlBytes) {
    EXPECT_EQ(BoolToText(true), "True");
    EXPECT_EQ(BoolToText(false), "False");
    // Only ASCII letters change case, and bytes above 127 pass through unchanged.
    EXPECT_EQ(LowerText("AbC-Z\xc4\xd6"), "abc-z\xc4\xd6");
    EXPECT_EQ(UpperText("aBc-z\xe4\xf6"), "ABC-Z\xe4\xf6");
    EXPECT_EQ(TrimText("\t a b \r\n"), "a b");
    // Control bytes below the space count as blanks and are trimmed away.
    EXPECT_EQ(TrimText("\x01\x1f"), "");
    // Bytes above 127 are text, not blanks.
    EXPECT_EQ(TrimText("\xa0x\xa0"), "\xa0x\xa0");
    EXPECT_EQ(Max64(-5, 3), 3);
    EXPECT_EQ(Min64(-5, 3), -5);
}

TEST(DurationText, ShowsTheUnitsReached) {
    struct Case {
        int64_t seconds;
        const char* text;
    };
    // Output starts at the largest unit reached and always ends with seconds, while zero units in
    // between are left out: 3605 gives "1h 5s", but 3660 gives "1h 1m 0s". Days do not roll over
    // into any larger unit, and negative values are shown as plain seconds.
    for (const Case& c : {Case{0, "0s"}, Case{45, "45s"}, Case{60, "1m 0s"}, Case{242, "4m 2s"},
                          Case{3605, "1h 5s"}, Case{3660, "1h 1m 0s"}, Case{86400, "1d 0s"},
                          Case{90061, "1d 1h 1m 1s"}, Case{86400 * 400 + 59, "400d 59s"},
                          Case{-5, "-5s"}, Case{-90, "-90s"}}) {
        EXPECT_EQ(DurationText(c.seconds), c.text) << c.seconds;
    }
}

TEST(NormaliseLineBreaks, MakesCrLfOfLoneBreaksOnlyWhenThereIsNoPair) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // Text holding any CR LF pair is left alone. Otherwise every lone CR becomes CR LF if there is
    // at least one, and if there is none, every LF does. Unlike the field getters, a zero byte
    // here does not end the text.
    for (const Case& c : {Case{"a\nb\n", "a\r\nb\r\n"}, Case{"a\rb\r", "a\r\nb\r\n"},
                          // Without a pair, lone CRs win and line feeds stay as they are.
                          Case{"a\rb\nc", "a\r\nb\nc"},
                          // One pair anywhere leaves the whole text alone.
                          Case{"a\r\nb\nc\rd", "a\r\nb\nc\rd"}, Case{"", ""}, Case{"abc", "abc"},
                          Case{"\n\n", "\r\n\r\n"}, Case{"a\0\nb"s, "a\0\r\nb"s}}) {
        EXPECT_EQ(NormaliseLineBreaks(c.text), c.expected);
    }
}
