/*
 * Tests wildcard and regular-expression matching. A pattern starting with "kqre:" in any case is
 * compiled as an expression with "(?U)(?m)" put in front; any other pattern is first turned by
 * WildcardToRegex into an escaped expression. Every run writes the shared LastMatchText,
 * LastMatchStart and LastMatchEnd, which SpoilLastMatch presets before each case so a run that
 * leaves them alone is caught. Compiled expressions are kept for reuse, compile errors are shown
 * once through the message channel (and again after a pause), and MatchesPatternList applies a ';'
 * separated list of inclusions and '-' exclusions. MessageRecorder collects whatever would be
 * shown so the tests can count reports.
 */
#include "support/patterns.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/fields.h"
#include "tests/testing.h"

using namespace std::string_literals;

namespace {

// Leaves values in the last-match variables that no run would produce, so a
// run that forgets to set or reset them is caught.
void SpoilLastMatch() {
    LastMatchText = "stale";
    LastMatchStart = 99;
    LastMatchEnd = 99;
}

// start and end are 1-based and inclusive, so "ab" in "xaby" gives 2 and 3; a miss gives 0, 0 and
// empty text.
struct MatchCase {
    std::string pattern;
    std::string subject;
    bool matches;
    int start;
    int end;
    std::string text;
};

void ExpectLastMatch(const MatchCase& c) {
    EXPECT_EQ(LastMatchStart, c.start) << c.pattern << " in " << c.subject;
    EXPECT_EQ(LastMatchEnd, c.end) << c.pattern << " in " << c.subject;
    EXPECT_EQ(LastMatchText, c.text) << c.pattern << " in " << c.subject;
}

}  // namespace

// '*' becomes ".*", '?' becomes ".{1}", and every other metacharacter, the backslash included, is
// escaped; the repeated case shows that one conversion does not affect the next.
TEST(WildcardToRegex, EscapesMetacharactersAndTranslatesWildcards) {
    struct Case {
        std::string wildcard;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a.b*?(1)", R"(a\.b.*.{1}\(1\))"},
        {"", ""},
        {"plain text", "plain text"},
        {R"(^[x]{2}$|+\)", R"(\^\[x\]\{2\}\$\|\+\\)"},
        {"**", ".*.*"},
        // Asked again after another conversion.
        {"a.b*?(1)", R"(a\.b.*.{1}\(1\))"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WildcardToRegex(c.wildcard), c.expected) << c.wildcard;
    }
}

// Plain wildcards are case-sensitive in MatchPattern and match anywhere in the subject; the s
// literals keep zero bytes that a C string would cut off.
TEST(MatchPattern, FindsWildcardsAndExpressionsAndRecordsWhere) {
    MessageRecorder messages;
    const std::vector<MatchCase> cases = {
        {"ab", "xaby", true, 2, 3, "ab"},
        {"AB", "xaby", false, 0, 0, ""},
        {"a?c", "zzabc", true, 3, 5, "abc"},
        {"a*y", "xabyy", true, 2, 4, "aby"},
        {"*y", "xaby", true, 4, 4, "y"},
        // Metacharacters in a wildcard stand for themselves.
        {"a+b(c)", "xa+b(c)y", true, 2, 7, "a+b(c)"},
        {"a+b", "aab", false, 0, 0, ""},
        {"x.y", "xzy", false, 0, 0, ""},
        // Zero bytes are part of the subject.
        {"b*d", "ab\0cd"s, true, 2, 5, "b\0cd"s},
        {"\0c"s, "ab\0cd"s, true, 3, 4, "\0c"s},
        // Expressions: multi-line, ungreedy unless told otherwise, prefix in any case.
        {"kqre:^b", "a\nb", true, 3, 3, "b"},
        {"KQRE:a$", "a\nb", true, 1, 1, "a"},
        {"kqre:a+", "aaa", true, 1, 1, "a"},
        {"kqre:(?-U)a+", "aaa", true, 1, 3, "aaa"},
        {"kqre:a.+c", "xabcbc", true, 2, 4, "abc"},
        {"kqre:B", "abc", false, 0, 0, ""},
        {"kqre:b", "", false, 0, 0, ""},
        {"b", "", false, 0, 0, ""},
    };
    for (const MatchCase& c : cases) {
        SpoilLastMatch();
        EXPECT_EQ(MatchPattern(c.pattern, c.subject), c.matches)
            << c.pattern << " in " << c.subject;
        ExpectLastMatch(c);
    }
    EXPECT_TRUE(messages.shown.empty());
}

// With matchCase false, wildcards and expressions both ignore case; in the last case "(?-U)" turns
// greediness back on, so "o.*o" runs from the "o" at 6 to the one at 18.
TEST(FindPattern, IgnoresCaseUnlessAskedNotTo) {
    MessageRecorder messages;
    struct Case {
        MatchCase match;
        bool matchCase;
    };
    const std::string song = "All You Need Is Love";
    const std::vector<Case> cases = {
        {{"AB", "xaby", true, 2, 3, "ab"}, false},
        {{"AB", "xaby", false, 0, 0, ""}, true},
        {{"ab", "xaby", true, 2, 3, "ab"}, true},
        {{"*love*", song, true, 17, 20, "Love"}, false},
        {{"*love*", song, false, 0, 0, ""}, true},
        {{"l?ve", song, true, 17, 20, "Love"}, false},
        {{"kqre:NEED", song, true, 9, 12, "Need"}, false},
        {{"kqre:NEED", song, false, 0, 0, ""}, true},
        {{"kqre:(?-U)o.*o", song, true, 6, 18, "ou Need Is Lo"}, false},
    };
    for (const Case& c : cases) {
        SpoilLastMatch();
        EXPECT_EQ(FindPattern(c.match.pattern, c.match.subject, c.matchCase), c.match.matches)
            << c.match.pattern << " in " << c.match.subject << " matchCase " << c.matchCase;
        ExpectLastMatch(c.match);
    }
    EXPECT_TRUE(messages.shown.empty());
}

TEST(CompileRegex, AddsNoOptionsOfItsOwn) {
    MessageRecorder messages;
    // No "(?U)" is added, so "a+" on "baaab" takes all three a's, positions 2 to 4.
    const CompiledRegexPtr greedy = CompileRegex("a+");
    ASSERT_NE(greedy, nullptr);
    EXPECT_TRUE(ExecRegex(*greedy, "baaab"));
    EXPECT_EQ(LastMatchText, "aaa");
    EXPECT_EQ(LastMatchStart, 2);
    EXPECT_EQ(LastMatchEnd, 4);

    const CompiledRegexPtr caseSensitive = CompileRegex("^B");
    ASSERT_NE(caseSensitive, nullptr);
    EXPECT_FALSE(ExecRegex(*caseSensitive, "b"));
    // Without "(?m)", ^ matches only at the start of the subject, so the B after the line break is
    // missed, and the miss resets all three globals.
    EXPECT_FALSE(ExecRegex(*caseSensitive, "a\nB"));  // not multi-line
    EXPECT_EQ(LastMatchStart, 0);
    EXPECT_EQ(LastMatchEnd, 0);
    EXPECT_EQ(LastMatchText, "");

    // Compiling the same text again returns the very same pointer.
    EXPECT_EQ(CompileRegex("a+"), greedy);  // kept for reuse
    EXPECT_TRUE(messages.shown.empty());
}

TEST(RegexErrors, InvalidExpressionIsReportedOnceWithWhereItWentWrong) {
    MessageRecorder messages;
    // Two hundred runs on different subjects still give one report, so the error is remembered for
    // the expression and not for each subject.
    for (int i = 0; i < 200; ++i) {
        SpoilLastMatch();
        EXPECT_FALSE(MatchPattern("kqre:ab)cd", "subject " + std::to_string(i)));
        EXPECT_EQ(LastMatchStart, 0);
        EXPECT_EQ(LastMatchText, "");
    }
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].kind, MessageKind::Report);
    const std::string& text = messages.shown[0].text;
    EXPECT_EQ(text.rfind("Regular Expression Error :-", 0), 0u) << text;
    EXPECT_NE(text.find("unmatched closing parenthesis"), std::string::npos) << text;
    // The report quotes the expression with its added options and puts " HERE-->" where compiling
    // failed.
    EXPECT_NE(text.find("(?U)(?m)ab HERE-->)cd"), std::string::npos) << text;

    // Another invalid expression in the same run has its own report; an error
    // at the very end leaves nothing after the marker.
    EXPECT_FALSE(MatchPattern("kqre:(", "x"));
    EXPECT_FALSE(MatchPattern("kqre:(", "y"));
    ASSERT_EQ(messages.shown.size(), 2u);
    const std::string& second = messages.shown[1].text;
    EXPECT_EQ(second.rfind("Regular Expression Error :-", 0), 0u) << second;
    EXPECT_NE(second.find("(?U)(?m)( HERE-->"), std::string::npos) << second;
    // The last eight characters are the marker itself, since "(" fails at its very end.
    EXPECT_EQ(second.substr(second.size() - 8), " HERE-->") << second;

    // Compiling directly reports with the expression as given.
    EXPECT_EQ(CompileRegex("x[y"), nullptr);
    ASSERT_EQ(messages.shown.size(), 3u);
    EXPECT_NE(messages.shown[2].text.find("x[y HERE-->"), std::string::npos)
        << messages.shown[2].text;
}

TEST(RegexErrors, InvalidExpressionIsReportedAgainAfterAPause) {
    MessageRecorder messages;
    for (int i = 0; i < 20; ++i) {
        EXPECT_FALSE(MatchPattern("kqre:[z", "subject"));
    }
    EXPECT_EQ(messages.shown.size(), 1u);
    // After waiting over a second, the same error gives a second report; the twenty runs before it
    // gave only one.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    for (int i = 0; i < 20; ++i) {
        EXPECT_FALSE(MatchPattern("kqre:[z", "subject"));
    }
    EXPECT_EQ(messages.shown.size(), 2u);
}

// An empty subject gives false before anything is compiled: even the invalid "(" reports nothing,
// and "x*", which could match empty, still returns false.
TEST(RegexErrors, EmptySubjectNeitherMatchesNorReports) {
    MessageRecorder messages;
    SpoilLastMatch();
    EXPECT_FALSE(RegexMatch("(", ""));
    EXPECT_EQ(LastMatchStart, 0);
    EXPECT_EQ(LastMatchEnd, 0);
    EXPECT_EQ(LastMatchText, "");
    EXPECT_FALSE(MatchPattern("kqre:(", ""));
    EXPECT_FALSE(FindPattern("kqre:)", "", false));
    EXPECT_FALSE(RegexMatch("x*", ""));
    EXPECT_TRUE(messages.shown.empty());
}

TEST(RegexErrors, RunawayExpressionIsReportedOnceAndCountsAsNoMatch) {
    MessageRecorder messages;
    // Exponential backtracking: each 'a' can be taken by either branch, and no
    // required byte lets the matcher give up early.
    const std::string runaway = "kqre:(?-U)(a|a)*\\d";
    const std::string subject(40, 'a');
    for (int i = 0; i < 5; ++i) {
        SpoilLastMatch();
        EXPECT_FALSE(MatchPattern(runaway, subject));
        EXPECT_EQ(LastMatchStart, 0);
        EXPECT_EQ(LastMatchText, "");
    }
    ASSERT_EQ(messages.shown.size(), 1u);
    // This text is shown once across the five runs, and each abandoned run counts as no match with
    // the globals reset.
    EXPECT_EQ(messages.shown[0].text, "Internal PCRE Matching Error");

    // The same expression still matches where it can, and others are unaffected.
    EXPECT_TRUE(MatchPattern(runaway, "aa1"));
    EXPECT_EQ(LastMatchText, "aa1");
    EXPECT_TRUE(MatchPattern("kqre:a+", subject));
    EXPECT_EQ(messages.shown.size(), 1u);
}

// Entries are split on ';' with quotes keeping a ';' inside one; entries starting with '-'
// exclude, wherever they stand in the list. Wildcards here must cover the whole name and ignore
// case, so "song.mp3x" fails "*.mp3". "*" matches only names without a dot, while "*.*" matches
// names with or without one. Empty entries are skipped, and an empty list matches nothing.
TEST(MatchesPatternList, AcceptsByInclusionsAndRejectsByExclusions) {
    MessageRecorder messages;
    struct Case {
        std::string list;
        std::string name;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"*.mp3;*.wav", "Song.MP3", true},
        {"*.mp3;*.wav", "song.wav", true},
        {"*.mp3;*.wav", "song.ogg", false},
        {"*.mp3;*.wav", "song.mp3.txt", false},
        {"*.mp3;*.wav", "song.mp3x", false},
        {"*.mp3;-live*.*", "live set.mp3", false},
        {"*.mp3;-live*.*", "studio.mp3", true},
        {"-live*.*;*.mp3", "Live Set.mp3", false},
        {"-live*.*;*.mp3", "alive.mp3", true},
        // An exclusion without '.' concerns names without an extension only.
        {"*.mp3;-live*", "live set.mp3", true},
        {"*;-live*", "live", false},
        {"*;-live*", "studio", true},
        {"*", "README", true},
        {"*", "readme.txt", false},
        {"*.*", "README", true},
        {"*.*", "readme.txt", true},
        {"*.*", ".hidden", true},
        {"track??.mp3", "Track01.mp3", true},
        {"track??.mp3", "Track1.mp3", false},
        {"a.b", "A.B", true},
        {"a.b", "axb", false},
        {"(live)*.mp3", "(Live) set.mp3", true},
        {"\"a;b*\";*.x", "a;b-song", true},
        {"\"a;b*\";*.x", "q.x", true},
        {"\"a;b*\";*.x", "a", false},
        {"\"a;b*\";*.x", "b*", false},
        {"", "a.mp3", false},
        {";;", "a.mp3", false},
        {";*.mp3;", "a.mp3", true},
        // Expressions are neither anchored nor case-sensitive.
        {"kqre:LIVE", "Best Live Set.mp3", true},
        {"kqre:^live", "a live.mp3", false},
        {"kqre:\\.MP3$", "x.mp3", true},
        {"*.mp3;-kqre:demo", "My Demo.mp3", false},
        {"*.mp3;-kqre:demo", "Final.mp3", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MatchesPatternList(c.list, c.name), c.expected)
            << "list \"" << c.list << "\" name \"" << c.name << "\"";
    }
    EXPECT_TRUE(messages.shown.empty());
}

TEST(MatchesPatternList, InvalidExpressionEntryIsReportedOnceAndOthersStillWork) {
    MessageRecorder messages;
    // The broken first entry is skipped and reported, and "*.mp3" alone decides each name.
    const std::string list = "kqre:(;*.mp3";
    for (int i = 0; i < 50; ++i) {
        EXPECT_TRUE(MatchesPatternList(list, "song" + std::to_string(i) + ".mp3"));
        EXPECT_FALSE(MatchesPatternList(list, "song" + std::to_string(i) + ".wav"));
    }
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text.rfind("Regular Expression Error :-", 0), 0u);
}

// Fields of the caller's string are read by index before and after two list matches and still come
// out in order, ending with kEndMarker past the last one, so list matching leaves sqcsvdelimel's
// results for that string unchanged.
TEST(MatchesPatternList, LeavesTheCallersCsvIterationAlone) {
    MessageRecorder messages;
    const std::string fields = "a;\"b;c\";d";
    EXPECT_EQ(sqcsvdelimel(fields, ";", 1), "a");
    EXPECT_TRUE(MatchesPatternList("*.mp3;\"x;y*\";-z*.*", "song.mp3"));
    EXPECT_FALSE(MatchesPatternList("*.wav;-*.mp3", "other.mp3"));
    EXPECT_EQ(sqcsvdelimel(fields, ";", 2), "b;c");
    EXPECT_EQ(sqcsvdelimel(fields, ";", 3), "d");
    EXPECT_EQ(sqcsvdelimel(fields, ";", 4), kEndMarker);
    EXPECT_TRUE(messages.shown.empty());
}
