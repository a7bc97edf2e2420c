// Delimited fields and small text helpers.
//
// Texts are byte strings (std::string) that may hold any byte, zero included.
// Fields are numbered from 1. A field past the last one is answered with the
// one-character text "\n" (LF), the end marker every caller loops on; an
// existing empty field is the empty text. A delimiter set is a text whose every
// byte ends a field; a walk stops at the end of the text or at its first zero
// byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The end marker returned for a field past the end.
inline const std::string kEndMarker = "\n";

// Field n of text, or LF past the end. n of 0 or less gives the empty text.
std::string getdelimel(std::string_view text, std::string_view delimiters, int n);

// As getdelimel, but a double quote flips a quoted state in which delimiters are
// ordinary bytes; the quotes themselves belong to no field.
std::string csvdelimel(std::string_view text, std::string_view delimiters, int n);

// A walk through the fields of one text in a single pass. Next(text, ..., n)
// continues from where the previous call on the same text stopped: asking for
// n + 1 after n costs only the bytes of that field; asking for an earlier field
// walks to the end and gives the empty text. n = 1 starts again from the front.
class FieldCursor {
public:
    explicit FieldCursor(bool quotes) : quotes_(quotes) {}
    std::string Next(std::string_view text, std::string_view delimiters, int n);

private:
    bool quotes_;
    size_t position_ = 0;
    int field_ = 1;
};

// The sequential getters: n = 1 starts an iteration on `text` (remembered by its
// address, so the same string object must be passed for n > 1, unchanged); each
// further call continues from the previous one. A call with n > 1 on another
// text reports "Pointer mismatch in <name>", answers LF and drops the iteration,
// so the caller's loop ends and the next iteration must start with n = 1. The
// three getters keep independent cursors, so one may run inside another.
std::string sqgetdelimel(const std::string& text, std::string_view delimiters, int n);
std::string sqcsvdelimel(const std::string& text, std::string_view delimiters, int n);
std::string sqgetdelimel3(const std::string& text, std::string_view delimiters, int n);

// Replaces the occurrences of `find` from the left, without overlaps; without
// matchCase, ASCII letters compare regardless of case. With firstOnly only the
// first occurrence is replaced. An empty `find` leaves the text unchanged.
std::string ReplaceTextEx(std::string_view text, std::string_view find,
                          std::string_view replacement, bool matchCase, bool firstOnly);
std::string ReplaceText(std::string_view text, std::string_view find, std::string_view replacement,
                        bool matchCase);

// Exactly `width` bytes: filled up with `fill` in front (padLeft) or behind, or
// cut to its first `width` bytes.
std::string PadText(std::string_view text, int width, char fill, bool padLeft);

// Decimal digits padded with zeros to `width` (a minus sign counts); more digits
// than fit are cut from the right, so 12345 at width 3 gives 123.
std::string ZeroPadInt64(int64_t value, int width);

// Decimal text with the user's thousands separator ("1,234,567" in English).
std::string FormatThousands(int64_t value);

// Shortest general form with at most 15 significant digits.
std::string FloatToText(double x);

// Rounds to `digits` decimal places, halves away from zero.
double RoundToDigits(double x, int digits);
std::string RoundToText(double x, int digits);

std::string BoolToText(bool b);
int64_t Max64(int64_t a, int64_t b);
int64_t Min64(int64_t a, int64_t b);

// True when a and b differ by less than 0.00005 (4.32 seconds as date-time numbers).
bool NearlyEqual(double a, double b);

// ASCII lower-casing; every byte keeps its position.
std::string LowerText(std::string_view text);

// ASCII upper-casing; every byte keeps its position.
std::string UpperText(std::string_view text);

// Whole seconds as "1d 1h 1m 1s": each of days, hours and minutes only when the
// count reaches it, seconds always ("0s"; a negative count gives "-5s").
std::string DurationText(int64_t seconds);

// The text with CR LF line breaks: a text holding a CR LF pair anywhere stays as
// it is; otherwise every CR, or when there is none every LF, becomes CR LF.
std::string NormaliseLineBreaks(std::string_view text);

// Removes blanks and control bytes (everything up to and including the space) at both ends.
std::string TrimText(std::string_view text);
