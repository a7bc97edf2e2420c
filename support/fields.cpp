/*
 * Text helpers: numbered fields of delimited text, ASCII case, trimming, replacing, padding,
 * number and duration formatting, and line breaks. FieldCursor::Next keeps the position and field
 * number it reached, so asking for field n + 1 after field n goes on from there instead of walking
 * from the start; getdelimel and csvdelimel use a fresh cursor on each call. Each sq function
 * shares one cursor among all its callers, bound at field 1 to the address of the text, so a walk
 * must begin with n = 1 and pass the same string object throughout.
 */
#include "support/fields.h"

#include <QLocale>
#include <array>
#include <charconv>
#include <cmath>

#include "support/reports.h"

namespace {

// Membership of every byte value in a delimiter set, so that a walk tests each
// byte with one lookup.
class DelimiterTable {
public:
    explicit DelimiterTable(std::string_view delimiters) {
        for (char c : delimiters) {
            is_[static_cast<unsigned char>(c)] = true;
        }
    }
    bool operator()(char c) const { return is_[static_cast<unsigned char>(c)]; }

private:
    std::array<bool, 256> is_{};
};

struct SequentialCursor {
    const char* name;
    bool quotes;
    const std::string* text = nullptr;
    // Members initialise in declaration order, so cursor is built from quotes already set.
    FieldCursor cursor{quotes};
};

SequentialCursor sqCursor{"sqgetdelimel", false};
SequentialCursor sqCsvCursor{"sqcsvdelimel", true};
SequentialCursor sq3Cursor{"sqgetdelimel3", false};

std::string NextSequential(SequentialCursor& c, const std::string& text,
                           std::string_view delimiters, int n) {
    if (n == 1) {
        // Starting at field 1 binds the cursor to this string object; later calls compare only its
        // address, not its contents.
        c.text = &text;
        c.cursor = FieldCursor(c.quotes);
    } else if (c.text != &text) {
        // The saved position belongs to a text that may be gone: drop the
        // iteration and end the caller's loop.
        Report(std::string("Pointer mismatch in ") + c.name);
        // Clearing the binding makes every later call with n > 1 end the same way until a walk
        // starts again at field 1.
        c.text = nullptr;
        return kEndMarker;
    }
    return c.cursor.Next(text, delimiters, n);
}

}  // namespace

// A field is the text between delimiters, so consecutive delimiters give empty fields: in
// "7,,11025" field 2 is empty. Field 1 of an empty text is an empty field, not the end marker.
std::string FieldCursor::Next(std::string_view text, std::string_view delimiters, int n) {
    if (n == 1) {
        position_ = 0;
        field_ = 1;
    }
    // Built on each call, so the delimiters may differ from call to call.
    const DelimiterTable isDelimiter(delimiters);
    // The walk ends at the first zero byte. It is met on the way rather than
    // looked for ahead, which would scan the rest of the text on every call.
    size_t end = text.size();
    size_t i = std::min(position_, end);
    std::string result;
    if (!quotes_) {
        while (i < end) {
            size_t j = i;
            while (j < end && !isDelimiter(text[j]) && text[j] != '\0') {
                ++j;
            }
            if (j < end && text[j] == '\0') {
                // Shortening end makes the rest of this call treat the zero byte as the end of the
                // text.
                end = j;
            }
            // The position stays on the delimiter after the field, so the next call's first step
            // counts that delimiter and moves on to field n + 1.
            if (field_ == n) {
                result.append(text.substr(i, j - i));
                i = j;
                break;
            }
            i = j;
            if (i >= end) {
                break;
            }
            ++field_;
            ++i;
        }
    } else {
        // Quotes toggle quoting and are dropped; delimiters inside quotes belong to the field:
        // with ',' field 2 of a,"b,c",d is b,c, and "a""b" reads as ab.
        bool quoted = false;
        for (; i < end; ++i) {
            const char c = text[i];
            if (c == '\0') {
                end = i;
                break;
            }
            if (c == '"') {
                quoted = !quoted;
            } else if (!quoted && isDelimiter(c)) {
                if (field_ == n) {
                    break;
                }
                ++field_;
            } else if (field_ == n) {
                result.push_back(c);
            }
        }
    }
    position_ = i;
    // Running out of text before field n is reached gives the end marker; reaching it at the very
    // end returns the field, so field 2 of "7,1" is "1" and field 3 is kEndMarker.
    if (i >= end && field_ < n) {
        return kEndMarker;
    }
    return result;
}

std::string getdelimel(std::string_view text, std::string_view delimiters, int n) {
    return FieldCursor(false).Next(text, delimiters, n);
}

std::string csvdelimel(std::string_view text, std::string_view delimiters, int n) {
    return FieldCursor(true).Next(text, delimiters, n);
}

std::string sqgetdelimel(const std::string& text, std::string_view delimiters, int n) {
    return NextSequential(sqCursor, text, delimiters, n);
}

std::string sqcsvdelimel(const std::string& text, std::string_view delimiters, int n) {
    return NextSequential(sqCsvCursor, text, delimiters, n);
}

std::string sqgetdelimel3(const std::string& text, std::string_view delimiters, int n) {
    return NextSequential(sq3Cursor, text, delimiters, n);
}

// ASCII letters only; bytes from 0x80 up, as in UTF-8, are left alone.
std::string LowerText(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

std::string UpperText(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return upper;
}

std::string TrimText(std::string_view text) {
    size_t first = 0;
    size_t last = text.size();
    // Every byte up to the space, control characters and zero bytes included, is trimmed from both
    // ends.
    while (first < last && static_cast<unsigned char>(text[first]) <= ' ') {
        ++first;
    }
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') {
        --last;
    }
    return std::string(text.substr(first, last - first));
}

std::string ReplaceTextEx(std::string_view text, std::string_view find,
                          std::string_view replacement, bool matchCase, bool firstOnly) {
    if (find.empty() || text.empty()) {
        return std::string(text);
    }
    std::string lowerText;
    std::string lowerFind;
    std::string_view searched = text;
    std::string_view wanted = find;
    // ASCII lowercasing keeps lengths, so a hit's position in the lowered copy is its position in
    // the original.
    if (!matchCase) {
        lowerText = LowerText(text);
        lowerFind = LowerText(find);
        searched = lowerText;
        wanted = lowerFind;
    }
    size_t hit = searched.find(wanted);
    if (hit == std::string_view::npos) {
        return std::string(text);
    }
    // One byte for one byte is replaced in place; this path searches past a zero byte too.
    if (find.size() == 1 && replacement.size() == 1) {
        std::string result(text);
        for (; hit != std::string_view::npos; hit = searched.find(wanted[0], hit + 1)) {
            result[hit] = replacement[0];
            if (firstOnly) {
                break;
            }
        }
        return result;
    }
    // Occurrences are looked for only up to the first zero byte; the rest is
    // copied as it stands.
    const size_t limit = std::min(text.find('\0'), text.size());
    const std::string_view searchable = searched.substr(0, limit);
    std::string result;
    result.reserve(text.size());
    size_t from = 0;
    for (hit = searchable.find(wanted); hit != std::string_view::npos;
         hit = searchable.find(wanted, from)) {
        result.append(text.substr(from, hit - from));
        result.append(replacement);
        // Searching resumes after the replaced occurrence, so replacement text is never searched
        // again: replacing "a" with "aa" in "aa" gives "aaaa".
        from = hit + find.size();
        if (firstOnly) {
            break;
        }
    }
    result.append(text.substr(from));
    return result;
}

std::string ReplaceText(std::string_view text, std::string_view find, std::string_view replacement,
                        bool matchCase) {
    return ReplaceTextEx(text, find, replacement, matchCase, false);
}

std::string PadText(std::string_view text, int width, char fill, bool padLeft) {
    // A text longer than width is cut to its first width bytes, and a negative width gives an
    // empty text; "7" padded left with '0' to 3 is "007".
    const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
    if (text.size() >= w) {
        return std::string(text.substr(0, w));
    }
    const std::string run(w - text.size(), fill);
    return padLeft ? run + std::string(text) : std::string(text) + run;
}

std::string ZeroPadInt64(int64_t value, int width) {
    if (value >= 0) {
        return PadText(std::to_string(value), width, '0', true);
    }
    // The magnitude of the smallest value does not fit a signed number.
    const uint64_t magnitude = 0 - static_cast<uint64_t>(value);
    // The minus sign counts in the width: -5 at width 3 is "-05".
    return "-" + PadText(std::to_string(magnitude), width - 1, '0', true);
}

std::string FormatThousands(int64_t value) {
    const std::string separator = QLocale::system().groupSeparator().toStdString();
    const uint64_t magnitude =
        value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    const std::string digits = std::to_string(magnitude);
    std::string result = value < 0 ? "-" : "";
    // Digits are grouped from the right with the system locale's separator: 1234567 becomes
    // 1,234,567 where that separator is ','.
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            result += separator;
        }
        result += digits[i];
    }
    return result;
}

std::string FloatToText(double x) {
    char buffer[64];
    // Fifteen significant digits in the shorter of fixed and scientific form: 0.1 gives "0.1" and
    // 1e20 gives "1e+20".
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::general, 15);
    return error == std::errc() ? std::string(buffer, end) : std::string();
}

double RoundToDigits(double x, int digits) {
    const long double factor = std::pow(10.0L, digits);
    const long double scaled = static_cast<long double>(x) * factor;
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3 at 0 digits; negative digits
    // round to tens, so 1234 at -2 gives 1200.
    const long double rounded = x >= 0 ? std::floor(scaled + 0.5L) : std::ceil(scaled - 0.5L);
    // A small negative value rounds to -0, which would be shown as "-0".
    if (rounded == 0) {
        return 0.0;
    }
    return static_cast<double>(rounded / factor);
}

std::string RoundToText(double x, int digits) {
    return FloatToText(RoundToDigits(x, digits));
}

std::string BoolToText(bool b) {
    return b ? "True" : "False";
}

int64_t Max64(int64_t a, int64_t b) {
    return a > b ? a : b;
}

int64_t Min64(int64_t a, int64_t b) {
    return a < b ? a : b;
}

bool NearlyEqual(double a, double b) {
    // The tolerance is absolute, not relative to the size of the values.
    return std::fabs(static_cast<long double>(a) - static_cast<long double>(b)) < 0.00005L;
}

std::string DurationText(int64_t seconds) {
    std::string text;
    // Zero days, hours or minutes are left out, but seconds always appear: 90061 gives "1d 1h 1m
    // 1s" and 3600 gives "1h 0s". A negative count skips the split: -5 gives "-5s".
    if (seconds > 0) {
        const int64_t days = seconds / 86400;
        const int64_t hours = seconds / 3600 % 24;
        const int64_t minutes = seconds / 60 % 60;
        if (days > 0) {
            text.append(std::to_string(days)).append("d ");
        }
        if (hours > 0) {
            text.append(std::to_string(hours)).append("h ");
        }
        if (minutes > 0) {
            text.append(std::to_string(minutes)).append("m ");
        }
        seconds %= 60;
    }
    return text.append(std::to_string(seconds)).append("s");
}

std::string NormaliseLineBreaks(std::string_view text) {
    // Text that already holds any CRLF comes back unchanged.
    if (text.find("\r\n") != std::string_view::npos) {
        return std::string(text);
    }
    // Otherwise the lone break is CR when any CR appears, else LF, and each becomes CRLF; with CR
    // chosen, any LF stays as it is, so "a\rb" gives "a\r\nb".
    const char lone = text.find('\r') != std::string_view::npos ? '\r' : '\n';
    std::string result;
    result.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == lone) {
            result.append("\r\n");
        } else {
            result.push_back(c);
        }
    }
    return result;
}
