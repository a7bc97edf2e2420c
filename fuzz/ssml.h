// What SapiToSsml promises about its output, as a check for the targets that
// reach it: only the elements it writes, with their values in espeak-ng's
// ranges, properly nested, and text in which & < > appear only as entities.
#pragma once

#include <charconv>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzing {

namespace ssml_detail {

// Reads a whole number at `s[i]` up to `stop`; on success `i` is past `stop`.
inline bool Number(std::string_view s, size_t& i, std::string_view stop, long lowest,
                   long highest) {
    const size_t end = s.find(stop, i);
    if (end == std::string_view::npos || end == i) {
        return false;
    }
    long value = 0;
    const auto [rest, error] = std::from_chars(s.data() + i, s.data() + end, value);
    if (error != std::errc() || rest != s.data() + end || value < lowest || value > highest) {
        return false;
    }
    i = end + stop.size();
    return true;
}

inline bool Take(std::string_view s, size_t& i, std::string_view what) {
    if (s.substr(i, what.size()) != what) {
        return false;
    }
    i += what.size();
    return true;
}

}  // namespace ssml_detail

// Empty when `s` is SSML as SapiToSsml writes it; otherwise what is wrong.
inline std::string SsmlFault(std::string_view s) {
    using ssml_detail::Number;
    using ssml_detail::Take;
    std::vector<std::string_view> open;
    size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '>') {
            return "a bare '>' at " + std::to_string(i);
        }
        if (c == '\0') {
            return "a zero byte at " + std::to_string(i);
        }
        if (c == '&') {
            if (!Take(s, i, "&amp;") && !Take(s, i, "&lt;") && !Take(s, i, "&gt;")) {
                return "an '&' that is no entity at " + std::to_string(i);
            }
            continue;
        }
        if (c != '<') {
            ++i;
            continue;
        }
        const size_t at = i;
        if (Take(s, i, "<prosody pitch=\"")) {
            if (!Number(s, i, "\">", 0, 100)) {
                return "a bad pitch at " + std::to_string(at);
            }
            open.push_back("prosody");
        } else if (Take(s, i, "<prosody rate=\"")) {
            // 3 to the power of -2 .. 2: ten steps of the 10th root of 3 from either end.
            if (!Number(s, i, "%\">", 11, 900)) {
                return "a bad rate at " + std::to_string(at);
            }
            open.push_back("prosody");
        } else if (Take(s, i, "<prosody volume=\"")) {
            if (!Number(s, i, "\">", 0, 100)) {
                return "a bad volume at " + std::to_string(at);
            }
            open.push_back("prosody");
        } else if (Take(s, i, "<break time=\"")) {
            if (!Number(s, i, "ms\"/>", 0, 60000)) {
                return "a bad break at " + std::to_string(at);
            }
        } else if (Take(s, i, "<emphasis>")) {
            open.push_back("emphasis");
        } else if (Take(s, i, "</prosody>") || Take(s, i, "</emphasis>")) {
            const std::string_view name = s.substr(at + 2, i - at - 3);
            if (open.empty() || open.back() != name) {
                return "an unmatched </" + std::string(name) + "> at " + std::to_string(at);
            }
            open.pop_back();
        } else {
            return "an unknown element at " + std::to_string(at);
        }
    }
    if (!open.empty()) {
        return "<" + std::string(open.back()) + "> left open";
    }
    return {};
}

}  // namespace fuzzing
