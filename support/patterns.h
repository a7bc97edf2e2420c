// Wildcard and regular-expression matching.
//
// One notation says what to look for: a wildcard pattern ('*' any run of bytes,
// '?' exactly one) or, after the prefix "kqre:" in any case, a PCRE2 regular
// expression. Expressions run ungreedy and multi-line ("(?U)(?m)" in front)
// unless they say otherwise inline.
//
// Compiled expressions are kept for reuse, so a caller that tests many subjects
// against one pattern compiles it once. An invalid expression is reported once
// per user action: repeated uses before control returns to the event loop stay
// silent. A match limit keeps a runaway expression from hanging the player:
// reaching it is reported ("Internal PCRE Matching Error", also once per action)
// and counts as no match.
//
// User-interface thread only: the last-match values and the caches are process-wide.
#pragma once

#include <memory>
#include <string>
#include <string_view>

// Where the last successful match lies: 1-based first and last byte positions
// and the matched bytes; 0, 0 and empty after a run that did not match.
extern std::string LastMatchText;
extern int LastMatchStart;
extern int LastMatchEnd;

// The regular expression for a wildcard pattern, not anchored: regex
// metacharacters escaped, '*' as ".*", '?' as ".{1}".
std::string WildcardToRegex(std::string_view wildcard);

class CompiledRegex;
using CompiledRegexPtr = std::shared_ptr<const CompiledRegex>;

// Compiles with no options; on an error reports "Regular Expression Error :-"
// with PCRE2's message and the expression split by " HERE-->" at the error, and
// gives null.
CompiledRegexPtr CompileRegex(std::string_view expression);

// Runs on the whole subject (zero bytes included) and sets the last-match values.
bool ExecRegex(const CompiledRegex& compiled, std::string_view subject);

// Compiles "(?U)(?m)" + expression and runs it; an empty subject is false at once.
bool RegexMatch(std::string_view expression, std::string_view subject);

// True when the pattern (wildcard or "kqre:") occurs anywhere in the subject;
// wildcards match case-sensitively.
bool MatchPattern(std::string_view pattern, std::string_view subject);

// As MatchPattern, with the case of letters ignored unless matchCase.
bool FindPattern(std::string_view pattern, std::string_view subject, bool matchCase);

// The expression FindPattern runs for `pattern`, compiled once for a search over
// many rows or lines; null, after the compile error has been reported (once per
// run), when it does not compile, so that such a search ends at once.
CompiledRegexPtr CompileFindPattern(std::string_view pattern, bool matchCase);

// FindPattern with the expression CompileFindPattern gave.
bool FindCompiled(const CompiledRegex& compiled, std::string_view subject);

// True when a file name is accepted by a ';'-separated list of patterns (an entry
// in double quotes may hold ';'). An entry beginning with '-' excludes; any
// exclusion that matches rejects the name, else the first inclusion that matches
// accepts it. Wildcard entries must match the whole name and ignore case; an
// entry or a name without '.' gets one appended, so "*.*" accepts every name and
// "*" only names without an extension.
bool MatchesPatternList(std::string_view list, std::string_view name);
