/*
 * Matches subjects against wildcard patterns and PCRE2 expressions. Every expression passes
 * through CompileRegex, which keeps compiled code or the compile error in a map keyed by the exact
 * expression text. ExecRegex then runs it with one process-wide match-data block and match
 * context, and records the match in the LastMatch globals. Wildcards become regex text through
 * WildcardToRegex, which remembers its last conversion. Pattern lists are split once into prepared
 * entries held by a shared pointer. Errors go through ReportOncePerRun, which stays silent for
 * repeats of the same key within a second of the last one.
 */
#include "support/patterns.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <chrono>
#include <unordered_map>
#include <vector>

#include "support/fields.h"
#include "support/reports.h"

// Global so callers can read where the last match was; every run resets them first, so a failed
// run leaves 0, 0 and empty.
std::string LastMatchText;
int LastMatchStart = 0;
int LastMatchEnd = 0;

// Owns the PCRE2 code and frees it when the last shared pointer goes; copying is forbidden so the
// code is freed exactly once. The expression is kept to key "run:" error reports.
class CompiledRegex {
public:
    CompiledRegex(std::string expression, pcre2_code* code)
        : expression(std::move(expression)), code(code) {}
    ~CompiledRegex() { pcre2_code_free(code); }
    CompiledRegex(const CompiledRegex&) = delete;
    CompiledRegex& operator=(const CompiledRegex&) = delete;

    const std::string expression;
    pcre2_code* const code;
};

namespace {

// Steps one match may take before it is given up: enough for any sensible
// expression on a long subject, small enough that a runaway one stops within
// a fraction of a second.
constexpr uint32_t kMatchLimit = 2'000'000;

// The room for capture offsets: 333 pairs.
constexpr uint32_t kCapturePairs = 333;

// Compiled expressions kept for reuse; a failed compile is kept with its report.
constexpr size_t kCacheLimit = 512;

// An error repeated less than this long after its previous occurrence belongs to
// the same run of uses (one search over many rows) and is not shown again.
constexpr auto kRepeatWindow = std::chrono::seconds(1);

// Holds either a compiled regex or the text of its compile error, so an invalid expression is not
// recompiled on every use.
struct CacheEntry {
    CompiledRegexPtr regex;
    std::string error;
};

// The keys are the full expression text including any "(?U)(?m)" prefix, so the same pattern
// reached by two routes with different prefixes takes two entries.
std::unordered_map<std::string, CacheEntry> cache;
std::unordered_map<std::string, std::chrono::steady_clock::time_point> lastOccurrence;

std::string lastWildcard;
std::string lastWildcardRegex;
// Tells "nothing converted yet" apart from a real last wildcard, which the lastWildcard comparison
// alone cannot do.
bool wildcardConverted = false;

// One match-data block with room for 333 capture pairs, and one context carrying the
// 2,000,000-step match limit, shared by every match.
struct MatchResources {
    pcre2_match_data* data = pcre2_match_data_create(kCapturePairs, nullptr);
    pcre2_match_context* context = pcre2_match_context_create(nullptr);
    MatchResources() { pcre2_set_match_limit(context, kMatchLimit); }
    ~MatchResources() {
        pcre2_match_data_free(data);
        pcre2_match_context_free(context);
    }
};

MatchResources& Resources() {
    // Created on the first match and reused afterwards, so matching allocates nothing per call.
    static MatchResources resources;
    return resources;
}

// The timestamp is refreshed even when the report is suppressed, so a steady stream of failures
// less than a second apart stays silent. Example: failures at 0 s, 0.5 s and 1.2 s report only the
// first, because the third is compared with 0.5 s.
void ReportOncePerRun(const std::string& key, const std::string& message) {
    const auto now = std::chrono::steady_clock::now();
    const auto previous = lastOccurrence.find(key);
    const bool repeated =
        previous != lastOccurrence.end() && now - previous->second < kRepeatWindow;
    if (!repeated) {
        Report(message);
    }
    // Measured from after the box closed, so the rest of the run stays quiet.
    lastOccurrence[key] = std::chrono::steady_clock::now();
}

void ResetLastMatch() {
    LastMatchText.clear();
    LastMatchStart = 0;
    LastMatchEnd = 0;
}

bool StartsWithRegexPrefix(std::string_view pattern) {
    // Only the first five bytes are lowered and compared, so "KQRE:" and "Kqre:" also count.
    return pattern.size() >= 5 && LowerText(pattern.substr(0, 5)) == "kqre:";
}

std::string_view WithoutLeadingStars(std::string_view pattern) {
    const size_t first = pattern.find_first_not_of('*');
    // All leading stars are dropped, and a pattern made only of stars becomes empty; an unanchored
    // search gains nothing from them.
    return first == std::string_view::npos ? std::string_view() : pattern.substr(first);
}

struct ListEntry {
    bool exclude;
    std::string expression;  // as compiled, "(?U)(?m)" included
};

using ListEntries = std::shared_ptr<const std::vector<ListEntry>>;
std::string lastList;
ListEntries lastListEntries;

// Each entry of a pattern list as the expression that tests a whole file name.
// Shared, so that a list in use stays whole while a report's event loop prepares another.
ListEntries PrepareList(std::string_view list) {
    // Only the most recent list is remembered; asking for the same list text again returns the
    // same shared entries without any parsing.
    if (lastListEntries && list == lastList) {
        return lastListEntries;
    }
    std::vector<ListEntry> entries;
    FieldCursor cursor(true);
    for (int n = 1;; ++n) {
        std::string entry = cursor.Next(list, ";", n);
        // The cursor is asked for field n of the list each time, and the end marker ends the loop;
        // empty fields are skipped.
        if (entry == kEndMarker) {
            break;
        }
        if (entry.empty()) {
            continue;
        }
        const bool exclude = entry.front() == '-';
        if (exclude) {
            entry.erase(0, 1);
        }
        // Matches the '.' that MatchesPatternList adds to names without one: "*" becomes "*." and
        // accepts only "name.", while "*.*" accepts every name.
        if (entry.find('.') == std::string::npos) {
            entry += '.';
        }
        std::string expression;
        if (StartsWithRegexPrefix(entry)) {
            // A regex entry is not anchored and may match anywhere in the name; only wildcard
            // entries must match the whole name.
            expression = "(?i)" + entry.substr(5);
        } else {
            expression = "(?i)^" + WildcardToRegex(entry) + "$";
        }
        entries.push_back({exclude, "(?U)(?m)" + expression});
    }
    lastList = list;
    lastListEntries = std::make_shared<const std::vector<ListEntry>>(std::move(entries));
    return lastListEntries;
}

// Resets the last match itself, because a failed compile returns before ExecRegex would do it.
bool RunCached(const std::string& expression, std::string_view subject) {
    ResetLastMatch();
    if (subject.empty()) {
        return false;
    }
    const CompiledRegexPtr regex = CompileRegex(expression);
    return regex && ExecRegex(*regex, subject);
}

}  // namespace

// Example: "a?.mp3" becomes "a.{1}\.mp3". Characters not listed, including spaces and letters, are
// copied unchanged.
std::string WildcardToRegex(std::string_view wildcard) {
    if (wildcardConverted && wildcard == lastWildcard) {
        return lastWildcardRegex;
    }
    std::string regex;
    regex.reserve(wildcard.size() * 2);
    for (const char c : wildcard) {
        switch (c) {
            case '\\':
            case '^':
            case '$':
            case '.':
            case '|':
            case '+':
            case '(':
            case ')':
            case '{':
            case '}':
            case '[':
            case ']':
                regex += '\\';
                regex += c;
                break;
            case '*':
                regex += ".*";
                break;
            case '?':
                regex += ".{1}";
                break;
            default:
                regex += c;
        }
    }
    lastWildcard = wildcard;
    lastWildcardRegex = regex;
    wildcardConverted = true;
    return regex;
}

CompiledRegexPtr CompileRegex(std::string_view expression) {
    const std::string key(expression);
    auto cached = cache.find(key);
    if (cached == cache.end()) {
        // When 512 entries are reached the whole map is dropped at once; regexes still held by
        // callers stay valid through their shared pointers.
        if (cache.size() >= kCacheLimit) {
            cache.clear();
        }
        int errorCode = 0;
        PCRE2_SIZE errorOffset = 0;
        pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(key.data()), key.size(), 0,
                                         &errorCode, &errorOffset, nullptr);
        CacheEntry entry;
        if (code != nullptr) {
            // JIT makes repeated matching several times faster; without it the
            // interpreter serves.
            pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
            entry.regex = std::make_shared<const CompiledRegex>(key, code);
        } else {
            PCRE2_UCHAR message[256] = {};
            pcre2_get_error_message(errorCode, message, sizeof message);
            // The offset is clamped to the length so the two substr calls stay inside the
            // expression.
            const size_t offset = std::min<size_t>(errorOffset, key.size());
            entry.error = "Regular Expression Error :-\r\n" +
                          std::string(reinterpret_cast<const char*>(message)) + "\r\n" +
                          key.substr(0, offset) + " HERE-->" + key.substr(offset);
        }
        cached = cache.emplace(key, std::move(entry)).first;
    }
    // Copies, since a report runs the event loop, which may compile and change the cache.
    const CacheEntry entry = cached->second;
    // Reported on every lookup that finds a failed entry, not just the compile that made it;
    // ReportOncePerRun decides whether anything is shown.
    if (!entry.regex) {
        ReportOncePerRun(key, entry.error);
    }
    return entry.regex;
}

bool ExecRegex(const CompiledRegex& compiled, std::string_view subject) {
    ResetLastMatch();
    MatchResources& resources = Resources();
    // Starts at offset 0 with no options, over the subject's exact bytes and length, so embedded
    // zero bytes are matched too.
    const int result = pcre2_match(compiled.code, reinterpret_cast<PCRE2_SPTR>(subject.data()),
                                   subject.size(), 0, 0, resources.data, resources.context);
    if (result == PCRE2_ERROR_NOMATCH) {
        return false;
    }
    // Any other negative result, such as reaching the match limit, is reported and treated as no
    // match.
    if (result < 0) {
        ReportOncePerRun("run:" + compiled.expression, "Internal PCRE Matching Error");
        return false;
    }
    const PCRE2_SIZE* offsets = pcre2_get_ovector_pointer(resources.data);
    const size_t start = offsets[0];
    // The end is never taken below the start, so the length passed to substr cannot go negative.
    const size_t end = std::max(offsets[1], offsets[0]);
    // Half-open zero-based [2, 5) becomes Start 3 and End 5, the 1-based first and last bytes; an
    // empty match at 2 gives Start 3 and End 2.
    LastMatchStart = static_cast<int>(start) + 1;
    LastMatchEnd = static_cast<int>(end);
    LastMatchText.assign(subject.substr(start, end - start));
    return true;
}

bool RegexMatch(std::string_view expression, std::string_view subject) {
    if (subject.empty()) {
        ResetLastMatch();
        return false;
    }
    // The prefix is added before the cache lookup, so the cache key is the full expression that is
    // compiled.
    return RunCached("(?U)(?m)" + std::string(expression), subject);
}

bool MatchPattern(std::string_view pattern, std::string_view subject) {
    ResetLastMatch();
    if (StartsWithRegexPrefix(pattern)) {
        return RegexMatch(pattern.substr(5), subject);
    }
    // The wildcard is not anchored, so "ab?" matches any subject containing "ab" followed by one
    // more byte; no "(?i)" is added, so case counts.
    return RegexMatch(WildcardToRegex(WithoutLeadingStars(pattern)), subject);
}

namespace {

// The "kqre:" pattern FindPattern runs for `pattern`.
std::string FindExpression(std::string_view pattern, bool matchCase) {
    // Stars are stripped before the prefix test, so "**kqre:x" is treated as the expression "x".
    pattern = WithoutLeadingStars(pattern);
    std::string prepared =
        StartsWithRegexPrefix(pattern) ? std::string(pattern) : "KQRE:" + WildcardToRegex(pattern);
    if (!matchCase) {
        prepared.insert(5, "(?i)");
    }
    return prepared;
}

}  // namespace

bool FindPattern(std::string_view pattern, std::string_view subject, bool matchCase) {
    return MatchPattern(FindExpression(pattern, matchCase), subject);
}

CompiledRegexPtr CompileFindPattern(std::string_view pattern, bool matchCase) {
    // Builds the same "(?U)(?m)" text that RegexMatch builds for FindPattern, so both share one
    // cache entry.
    return CompileRegex("(?U)(?m)" + FindExpression(pattern, matchCase).substr(5));
}

bool FindCompiled(const CompiledRegex& compiled, std::string_view subject) {
    if (subject.empty()) {
        ResetLastMatch();
        return false;
    }
    return ExecRegex(compiled, subject);
}

bool MatchesPatternList(std::string_view list, std::string_view name) {
    // A name without '.' gets one, the same rule PrepareList applied to the entries.
    std::string subject(name);
    if (subject.find('.') == std::string::npos) {
        subject += '.';
    }
    // Held as a shared pointer, so the entries outlive a report during RunCached that prepares a
    // different list.
    const ListEntries entries = PrepareList(list);
    // Every exclusion is tried before any inclusion, whatever their order in the list, so a match
    // on any exclusion rejects the name.
    for (const ListEntry& entry : *entries) {
        if (entry.exclude && RunCached(entry.expression, subject)) {
            return false;
        }
    }
    for (const ListEntry& entry : *entries) {
        if (!entry.exclude && RunCached(entry.expression, subject)) {
            return true;
        }
    }
    return false;
}
