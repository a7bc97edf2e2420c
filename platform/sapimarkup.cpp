#include "platform/sapimarkup.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/textcodec.h"

namespace {

// A silence longer than this is cut to it: espeak-ng's own number parsing
// overflows on long digit strings, and no announcement waits longer.
constexpr long kLongestSilenceMs = 60000;

// The reach of SAPI's pitch and rate steps either side of the voice's own, and
// its volume in percent of the voice's own.
constexpr long kPitchSteps = 24;
constexpr long kRateSteps = 10;
constexpr long kLoudest = 100;

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

struct Prosody {
    int pitch = 0;  // SAPI steps, a 24th of an octave each
    int rate = 0;   // SAPI steps, the 10th root of 3 each
    int volume = 100;
};

struct OpenElement {
    std::string name;  // lower case; empty for the text as a whole
    Prosody prosody;
    int openProsody = 0;  // <prosody> elements to close with this one
    bool emphasis = false;
};

struct Tag {
    std::string name;  // lower case
    bool closing = false;
    bool empty = false;
    std::vector<std::pair<std::string, std::string>> attributes;  // names in lower case
};

bool IsNameStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == ':';
}

bool IsNameChar(char c) {
    return IsNameStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.';
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Reads the tag that starts at `s[at]` == '<'; on success `end` is just past
// its '>'. A '<' that does not begin a complete tag is text.
bool ReadTag(const std::string& s, size_t at, Tag& tag, size_t& end) {
    size_t i = at + 1;
    if (i < s.size() && s[i] == '/') {
        tag.closing = true;
        ++i;
    }
    if (i >= s.size() || !IsNameStart(s[i])) {
        return false;
    }
    const size_t nameStart = i;
    while (i < s.size() && IsNameChar(s[i])) {
        ++i;
    }
    tag.name = Lower(s.substr(nameStart, i - nameStart));
    while (i < s.size()) {
        const char c = s[i];
        if (IsSpace(c)) {
            ++i;
        } else if (c == '>') {
            end = i + 1;
            return true;
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '>') {
            tag.empty = true;
            end = i + 2;
            return true;
        } else if (c == '<') {
            return false;
        } else {
            const size_t attributeStart = i;
            while (i < s.size() && !IsSpace(s[i]) && s[i] != '=' && s[i] != '>' && s[i] != '<' &&
                   !(s[i] == '/' && i + 1 < s.size() && s[i + 1] == '>')) {
                ++i;
            }
            std::string name = Lower(s.substr(attributeStart, i - attributeStart));
            if (name.empty()) {
                ++i;  // a stray '/' or '='
                continue;
            }
            size_t j = i;
            while (j < s.size() && IsSpace(s[j])) {
                ++j;
            }
            std::string value;
            if (j < s.size() && s[j] == '=') {
                ++j;
                while (j < s.size() && IsSpace(s[j])) {
                    ++j;
                }
                if (j < s.size() && (s[j] == '"' || s[j] == '\'')) {
                    const size_t close = s.find(s[j], j + 1);
                    if (close == std::string::npos) {
                        return false;
                    }
                    value = s.substr(j + 1, close - j - 1);
                    j = close + 1;
                } else {
                    const size_t valueStart = j;
                    while (j < s.size() && !IsSpace(s[j]) && s[j] != '>' && s[j] != '<' &&
                           !(s[j] == '/' && j + 1 < s.size() && s[j + 1] == '>')) {
                        ++j;
                    }
                    value = s.substr(valueStart, j - valueStart);
                }
                i = j;
            }
            tag.attributes.emplace_back(std::move(name), std::move(value));
        }
    }
    return false;
}

// The whole-number value of attribute `name`, if it has one ("+3", "-10", " 5 "),
// held to lowest..highest: a number beyond them, of any length, counts as the
// nearer one, so that the callers can add it to a step in force without overflow.
bool NumberAttribute(const Tag& tag, const char* name, long lowest, long highest, long& number) {
    for (const auto& [attribute, value] : tag.attributes) {
        if (attribute != name) {
            continue;
        }
        const char* text = value.c_str();
        char* rest = nullptr;
        // Out of range gives LONG_MIN or LONG_MAX, which the clamp takes too.
        const long parsed = std::strtol(text, &rest, 10);
        if (rest == text) {
            return false;
        }
        number = std::clamp(parsed, lowest, highest);
        return true;
    }
    return false;
}

void AppendCodePoint(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Text for espeak-ng: the three characters that would make markup are escaped.
void AppendText(std::string& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '\0':
                out += ' ';  // espeak-ng reads up to the first zero byte
                break;
            default:
                out += c;
        }
    }
}

// Decodes the entity at `s[at]` == '&' into `out`; false when it is none, and
// the '&' is then text.
bool ReadEntity(const std::string& s, size_t at, std::string& out, size_t& end) {
    const size_t semicolon = s.find(';', at + 1);
    if (semicolon == std::string::npos || semicolon - at > 12) {
        return false;
    }
    const std::string name = s.substr(at + 1, semicolon - at - 1);
    static constexpr std::pair<const char*, char> kNamed[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& [entity, c] : kNamed) {
        if (name == entity) {
            AppendText(out, std::string_view(&c, 1));
            end = semicolon + 1;
            return true;
        }
    }
    if (name.size() < 2 || name[0] != '#') {
        return false;
    }
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string digits = name.substr(hex ? 2 : 1);
    if (digits.empty() || digits.size() > 8 ||
        digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") !=
            std::string::npos) {
        return false;
    }
    const unsigned long code = std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10);
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        end = semicolon + 1;  // no character: nothing to say
        return true;
    }
    std::string character;
    AppendCodePoint(character, static_cast<char32_t>(code));
    AppendText(out, character);
    end = semicolon + 1;
    return true;
}

class SsmlWriter {
public:
    SsmlWriter() { open_.push_back(OpenElement{}); }

    void Open(const Tag& tag) {
        OpenElement element{tag.name, open_.back().prosody, 0, false};
        // An empty element changes the voice to the end of the enclosing one.
        OpenElement& owner = tag.empty ? open_.back() : element;
        long value = 0;
        if (tag.name == "pitch") {
            // A relative step may cross the whole range from either end.
            if (NumberAttribute(tag, "absmiddle", -kPitchSteps, kPitchSteps, value)) {
                SetPitch(owner, value);
            } else if (NumberAttribute(tag, "middle", -2 * kPitchSteps, 2 * kPitchSteps, value)) {
                SetPitch(owner, open_.back().prosody.pitch + value);
            }
        } else if (tag.name == "rate") {
            if (NumberAttribute(tag, "absspeed", -kRateSteps, kRateSteps, value)) {
                SetRate(owner, value);
            } else if (NumberAttribute(tag, "speed", -2 * kRateSteps, 2 * kRateSteps, value)) {
                SetRate(owner, open_.back().prosody.rate + value);
            }
        } else if (tag.name == "volume") {
            if (NumberAttribute(tag, "level", 0, kLoudest, value)) {
                SetVolume(owner, value);
            }
        } else if (tag.name == "silence") {
            if (NumberAttribute(tag, "msec", 0, kLongestSilenceMs, value)) {
                out_ += "<break time=\"" + std::to_string(value) + "ms\"/>";
            }
        } else if (tag.name == "emph" && !tag.empty) {
            out_ += "<emphasis>";
            element.emphasis = true;
        }
        if (!tag.empty) {
            open_.push_back(std::move(element));
        }
    }

    // Closes the innermost open element of that name and those inside it; a
    // closing tag without its opening one is ignored.
    void Close(const std::string& name) {
        for (size_t i = open_.size(); i-- > 1;) {
            if (open_[i].name == name) {
                while (open_.size() > i) {
                    CloseTop();
                }
                return;
            }
        }
    }

    std::string Finish() {
        while (!open_.empty()) {
            CloseTop();
        }
        return std::move(out_);
    }

    std::string& Text() { return out_; }

private:
    // espeak-ng's pitch is 0..100 with 50 for the voice's own pitch and 50
    // steps to the octave; SAPI's steps are a 24th of an octave.
    void SetPitch(OpenElement& owner, long steps) {
        owner.prosody.pitch = static_cast<int>(std::clamp(steps, -kPitchSteps, kPitchSteps));
        const long pitch = std::lround(50.0 + owner.prosody.pitch * 50.0 / kPitchSteps);
        OpenProsody(owner, "pitch=\"" + std::to_string(pitch) + "\"");
    }

    // espeak-ng takes a rate as a percentage of the rate in force; a SAPI step
    // is a factor of the 10th root of 3.
    void SetRate(OpenElement& owner, long steps) {
        const int from = open_.back().prosody.rate;
        owner.prosody.rate = static_cast<int>(std::clamp(steps, -kRateSteps, kRateSteps));
        const long percent = std::lround(
            100.0 * std::pow(3.0, (owner.prosody.rate - from) / static_cast<double>(kRateSteps)));
        OpenProsody(owner, "rate=\"" + std::to_string(percent) + "%\"");
    }

    // Both count the voice's own volume as 100.
    void SetVolume(OpenElement& owner, long level) {
        owner.prosody.volume = static_cast<int>(std::clamp(level, 0L, kLoudest));
        OpenProsody(owner, "volume=\"" + std::to_string(owner.prosody.volume) + "\"");
    }

    void OpenProsody(OpenElement& owner, const std::string& attribute) {
        out_ += "<prosody " + attribute + ">";
        ++owner.openProsody;
    }

    void CloseTop() {
        OpenElement& top = open_.back();
        for (int i = 0; i < top.openProsody; ++i) {
            out_ += "</prosody>";
        }
        if (top.emphasis) {
            out_ += "</emphasis>";
        }
        open_.pop_back();
    }

    std::string out_;
    std::vector<OpenElement> open_;
};

}  // namespace

std::string SapiToSsml(std::string_view text) {
    // As UTF-8 throughout, whatever the bytes were.
    const std::string s = BytesOf(DisplayText(text));
    SsmlWriter writer;
    size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '<') {
            if (s.compare(i, 4, "<!--") == 0) {
                // A comment, to its end or the end of the text.
                const size_t close = s.find("-->", i + 4);
                i = close == std::string::npos ? s.size() : close + 3;
                continue;
            }
            if (s.compare(i, 9, "<![CDATA[") == 0) {
                const size_t close = s.find("]]>", i + 9);
                const size_t stop = close == std::string::npos ? s.size() : close;
                AppendText(writer.Text(), std::string_view(s).substr(i + 9, stop - i - 9));
                i = close == std::string::npos ? s.size() : close + 3;
                continue;
            }
            if (i + 1 < s.size() && (s[i + 1] == '?' || s[i + 1] == '!')) {
                // A declaration or processing instruction.
                const size_t close = s.find('>', i + 2);
                if (close != std::string::npos) {
                    i = close + 1;
                    continue;
                }
            }
            Tag tag;
            size_t end = 0;
            if (ReadTag(s, i, tag, end)) {
                if (tag.closing) {
                    writer.Close(tag.name);
                } else {
                    writer.Open(tag);
                }
                i = end;
                continue;
            }
        } else if (c == '&') {
            size_t end = 0;
            if (ReadEntity(s, i, writer.Text(), end)) {
                i = end;
                continue;
            }
        }
        AppendText(writer.Text(), std::string_view(&s[i], 1));
        ++i;
    }
    return writer.Finish();
}

std::string EscapeSapiText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}
