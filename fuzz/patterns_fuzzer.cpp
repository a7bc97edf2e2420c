// Wildcards, "kqre:" expressions and pattern lists. The input is cut at zero
// bytes into a pattern, a subject, a pattern list and a file name. A pattern
// with no wildcard in it must match exactly where the plain text search finds
// it; every match must describe a part of the subject.
#include "fuzz/fuzzing.h"
#include "support/fields.h"
#include "support/patterns.h"

namespace {

void CheckLastMatch(bool matched, std::string_view subject) {
    if (!matched) {
        FUZZ_CHECK(LastMatchStart == 0 && LastMatchEnd == 0 && LastMatchText.empty());
        return;
    }
    FUZZ_CHECK(LastMatchStart >= 1 && LastMatchEnd >= LastMatchStart - 1);
    FUZZ_CHECK(static_cast<size_t>(LastMatchEnd) <= subject.size());
    FUZZ_CHECK(LastMatchText ==
               subject.substr(static_cast<size_t>(LastMatchStart - 1),
                              static_cast<size_t>(LastMatchEnd - LastMatchStart + 1)));
}

bool IsRegex(std::string_view pattern) {
    return LowerText(pattern.substr(0, 5)) == "kqre:";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool silenced = (fuzzing::SilenceReports(), true);
    (void)silenced;
    const std::vector<std::string> parts = fuzzing::Split(fuzzing::Bytes(data, size), 4);
    const std::string& pattern = parts[0];
    const std::string& subject = parts[1];

    const bool matched = MatchPattern(pattern, subject);
    CheckLastMatch(matched, subject);
    for (const bool matchCase : {false, true}) {
        const bool found = FindPattern(pattern, subject, matchCase);
        CheckLastMatch(found, subject);
        const std::string text = LastMatchText;
        if (const CompiledRegexPtr compiled = CompileFindPattern(pattern, matchCase)) {
            FUZZ_CHECK(FindCompiled(*compiled, subject) == found);
            FUZZ_CHECK(LastMatchText == text);
        } else {
            FUZZ_CHECK(!found);
        }
    }

    if (!IsRegex(pattern) && pattern.find_first_of("*?") == std::string::npos) {
        // A wildcard pattern without wildcards is a plain text.
        const size_t at = subject.find(pattern);
        FUZZ_CHECK(matched == (!subject.empty() && at != std::string::npos));
        if (matched) {
            FUZZ_CHECK(LastMatchStart == static_cast<int>(at) + 1 && LastMatchText == pattern);
        }
        const bool anyCase = FindPattern(pattern, subject, false);
        FUZZ_CHECK(anyCase == (!subject.empty() &&
                               LowerText(subject).find(LowerText(pattern)) != std::string::npos));
    }

    const std::string& list = parts[2];
    const std::string& name = parts[3];
    const bool accepted = MatchesPatternList(list, name);
    // The list's first exclusion put in front rejects any name it matches.
    if (accepted) {
        FUZZ_CHECK(MatchesPatternList("*.*;" + list, name));
    }
    FUZZ_CHECK(MatchesPatternList("*.*", name));
    return 0;
}
