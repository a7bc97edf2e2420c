// The field getters and text helpers. The input is cut at zero bytes into a
// delimiter set, a text to find and its replacement; the rest is the text. Every
// getter must agree with a plain split of the text, and the helpers keep their
// contracts.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "fuzz/fuzzing.h"
#include "support/fields.h"

namespace {

// Fields beyond this many are not compared (the walk is quadratic here).
constexpr int kMostFields = 300;

// The fields of `text` up to its first zero byte: split at every delimiter, or,
// with quotes, at delimiters outside double quotes with the quotes dropped.
std::vector<std::string> PlainSplit(std::string_view text, std::string_view delimiters,
                                    bool quotes) {
    text = text.substr(0, text.find('\0'));
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (const char c : text) {
        if (quotes && c == '"') {
            quoted = !quoted;
        } else if (!quoted && delimiters.find(c) != std::string_view::npos) {
            fields.emplace_back();
        } else {
            fields.back().push_back(c);
        }
    }
    return fields;
}

void CheckGetters(const std::string& text, const std::string& delimiters) {
    for (const bool quotes : {false, true}) {
        const std::vector<std::string> expected = PlainSplit(text, delimiters, quotes);
        auto direct = quotes ? csvdelimel : getdelimel;
        auto sequential = quotes ? sqcsvdelimel : sqgetdelimel;
        FieldCursor cursor(quotes);
        const int count = static_cast<int>(std::min<size_t>(expected.size(), kMostFields));
        for (int n = 1; n <= count + 1; ++n) {
            const std::string& want = n <= static_cast<int>(expected.size())
                                          ? expected[static_cast<size_t>(n - 1)]
                                          : kEndMarker;
            FUZZ_CHECK(sequential(text, delimiters, n) == want);
            FUZZ_CHECK(cursor.Next(text, delimiters, n) == want);
            if (n <= 3 || n == count) {
                FUZZ_CHECK(direct(text, delimiters, n) == want);
            }
        }
        FUZZ_CHECK(direct(text, delimiters, 0).empty());
        FUZZ_CHECK(direct(text, delimiters, -5).empty());
    }
    // The third cursor runs inside another without disturbing it.
    FUZZ_CHECK(sqgetdelimel(text, delimiters, 1) == getdelimel(text, delimiters, 1));
    FUZZ_CHECK(sqgetdelimel3(text, delimiters, 1) == getdelimel(text, delimiters, 1));
    FUZZ_CHECK(sqgetdelimel(text, delimiters, 2) == getdelimel(text, delimiters, 2));
}

bool SameLetter(char a, char b, bool matchCase) {
    return matchCase ? a == b : LowerText(std::string(1, a)) == LowerText(std::string(1, b));
}

// Occurrences count only before the first zero byte, except where one byte
// replaces another: that is done throughout.
std::string PlainReplace(std::string_view text, std::string_view find, std::string_view with,
                         bool matchCase, bool firstOnly) {
    if (find.empty()) {
        return std::string(text);
    }
    const size_t limit =
        find.size() == 1 && with.size() == 1 ? text.size() : std::min(text.find('\0'), text.size());
    std::string out;
    size_t i = 0;
    bool replaced = false;
    while (i < text.size()) {
        bool here = !(firstOnly && replaced) && i + find.size() <= limit;
        for (size_t k = 0; here && k < find.size(); ++k) {
            here = SameLetter(text[i + k], find[k], matchCase);
        }
        if (here) {
            out += with;
            i += find.size();
            replaced = true;
        } else {
            out += text[i++];
        }
    }
    return out;
}

bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

int64_t Int64Of(std::string_view bytes) {
    uint64_t value = 0;
    std::memcpy(&value, bytes.data(), std::min(bytes.size(), sizeof value));
    return static_cast<int64_t>(value);
}

void CheckNumbers(std::string_view bytes) {
    const int64_t value = Int64Of(bytes);
    const int width = bytes.size() > 8 ? static_cast<unsigned char>(bytes[8]) % 24 : 10;
    FUZZ_CHECK(ZeroPadInt64(value, width).size() ==
               static_cast<size_t>(std::max(width, value < 0 ? 1 : 0)));
    const std::string thousands = FormatThousands(value);
    FUZZ_CHECK(!thousands.empty());
    const std::string duration = DurationText(value);
    FUZZ_CHECK(!duration.empty() && duration.back() == 's');

    double x = 0;
    std::memcpy(&x, bytes.data(), std::min(bytes.size(), sizeof x));
    FUZZ_CHECK(!FloatToText(x).empty());
    const double rounded = RoundToDigits(x, width - 8);
    FUZZ_CHECK(std::isnan(x) == std::isnan(rounded));
    FUZZ_CHECK(!RoundToText(x, width - 8).empty());
    FUZZ_CHECK(NearlyEqual(x, x) || std::isnan(x) || std::isinf(x));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool silenced = (fuzzing::SilenceReports(), true);
    (void)silenced;
    const std::string_view input = fuzzing::Bytes(data, size);
    const std::vector<std::string> parts = fuzzing::Split(input, 4);
    const std::string& delimiters = parts[0];
    const std::string& find = parts[1];
    const std::string& with = parts[2];
    const std::string& text = parts[3];  // the rest, zero bytes included

    CheckGetters(text, delimiters);
    CheckGetters(text, ",");

    // A sequential getter asked to go on with another text ends the walk.
    const std::string other = text;
    sqgetdelimel(text, delimiters, 1);
    FUZZ_CHECK(sqgetdelimel(other, delimiters, 2) == kEndMarker);

    for (const bool matchCase : {false, true}) {
        for (const bool firstOnly : {false, true}) {
            FUZZ_CHECK(ReplaceTextEx(text, find, with, matchCase, firstOnly) ==
                       PlainReplace(text, find, with, matchCase, firstOnly));
        }
    }

    const std::string trimmed = TrimText(text);
    FUZZ_CHECK(text.find(trimmed) != std::string::npos);
    FUZZ_CHECK(trimmed.empty() || (!IsBlank(trimmed.front()) && !IsBlank(trimmed.back())));

    // Without a CR LF pair, every CR (or, without CRs, every LF) becomes one.
    std::string breaks = text;
    if (text.find("\r\n") == std::string::npos) {
        const char lone = text.find('\r') != std::string::npos ? '\r' : '\n';
        breaks.clear();
        for (const char c : text) {
            breaks += c == lone ? std::string("\r\n") : std::string(1, c);
        }
    }
    FUZZ_CHECK(NormaliseLineBreaks(text) == breaks);

    const int width = static_cast<int>(delimiters.size() % 64);
    for (const bool left : {false, true}) {
        const std::string padded = PadText(text, width, '.', left);
        FUZZ_CHECK(padded.size() == static_cast<size_t>(width));
    }
    FUZZ_CHECK(LowerText(text).size() == text.size() && UpperText(text).size() == text.size());
    FUZZ_CHECK(LowerText(UpperText(text)) == LowerText(text));

    CheckNumbers(input);
    return 0;
}
