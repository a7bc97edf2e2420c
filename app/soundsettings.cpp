#include "app/soundsettings.h"

#include <charconv>
#include <cmath>

#include "support/fields.h"

namespace {

constexpr const char* kFileName = "sound.ini";

std::string Number(double value) {
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    return std::string(text, written.ptr);
}

std::string OnOff(bool value) {
    return value ? "on" : "off";
}

// A number from `low` to `high`, whatever the locale's decimal point.
bool ReadNumber(std::string_view text, double low, double high, double& value) {
    double read = 0;
    const char* start = text.data();
    const char* end = text.data() + text.size();
    if (start < end && *start == '+') {
        ++start;
    }
    const auto [stop, error] = std::from_chars(start, end, read);
    if (error != std::errc() || stop != end || !std::isfinite(read) || read < low ||
        read > high) {
        return false;
    }
    value = read;
    return true;
}

bool ReadSwitch(std::string_view text, bool& value) {
    const std::string word = LowerText(text);
    if (word == "on" || word == "yes" || word == "true" || word == "1") {
        value = true;
    } else if (word == "off" || word == "no" || word == "false" || word == "0") {
        value = false;
    } else {
        return false;
    }
    return true;
}

}  // namespace

SoundSettings ParseSoundSettings(std::string_view text, std::vector<std::string>* complaints) {
    SoundSettings settings;
    const SoundSettings defaults;
    std::string section;
    auto complain = [&](const std::string& key, std::string_view value, const std::string& what,
                        const std::string& fallback) {
        if (complaints != nullptr) {
            complaints->push_back(std::string(kFileName) + ": " + key + " = " +
                                  std::string(value) + " is not " + what + "; " + fallback +
                                  " is used");
        }
    };
    auto number = [&](const std::string& key, std::string_view value, double low, double high,
                      double& into, double fallback) {
        if (!ReadNumber(value, low, high, into)) {
            into = fallback;
            complain(key, value, "a number from " + Number(low) + " to " + Number(high),
                     Number(fallback));
        }
    };
    auto onOff = [&](const std::string& key, std::string_view value, bool& into, bool fallback) {
        if (!ReadSwitch(value, into)) {
            into = fallback;
            complain(key, value, "on or off", OnOff(fallback));
        }
    };
    size_t at = 0;
    while (at <= text.size()) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = TrimText(text.substr(at, end - at));
        at = end + 1;
        if (line.empty() || line[0] == ';' || line[0] == '#') {
            continue;
        }
        if (line.front() == '[' && line.back() == ']') {
            section = LowerText(TrimText(std::string_view(line).substr(1, line.size() - 2)));
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string key = LowerText(TrimText(std::string_view(line).substr(0, equals)));
        const std::string value = TrimText(std::string_view(line).substr(equals + 1));
        if (section == "sound") {
            if (key == "level") {
                onOff(key, value, settings.level, defaults.level);
            } else if (key == "level_target") {
                number(key, value, -40, -5, settings.levelTarget, defaults.levelTarget);
            } else if (key == "duck") {
                onOff(key, value, settings.duck, defaults.duck);
            } else if (key == "duck_db") {
                number(key, value, 0, 40, settings.duckDb, defaults.duckDb);
            } else if (key == "segue") {
                onOff(key, value, settings.segue, defaults.segue);
            } else if (key == "silence_db") {
                number(key, value, -90, -10, settings.silenceDb, defaults.silenceDb);
            } else if (key == "crossfade") {
                number(key, value, 0, 10, settings.crossfade, defaults.crossfade);
            } else if (key == "deadair") {
                number(key, value, 0, 3600, settings.deadAir, defaults.deadAir);
            }
        } else if (section == "broadcast") {
            if (key == "url") {
                settings.url = value;
            } else if (key == "bitrate") {
                double bitrate = defaults.bitrate;
                number(key, value, 8, 512, bitrate, defaults.bitrate);
                settings.bitrate = static_cast<int>(bitrate);
            } else if (key == "name") {
                settings.name = value;
            } else if (key == "genre") {
                settings.genre = value;
            } else if (key == "description") {
                settings.description = value;
            } else if (key == "local") {
                onOff(key, value, settings.local, defaults.local);
            }
        }
    }
    return settings;
}

std::string FormatSoundSettings(const SoundSettings& s) {
    std::string text = "[sound]\n";
    text += "level = " + OnOff(s.level) + "\n";
    text += "level_target = " + Number(s.levelTarget) + "\n";
    text += "duck = " + OnOff(s.duck) + "\n";
    text += "duck_db = " + Number(s.duckDb) + "\n";
    text += "segue = " + OnOff(s.segue) + "\n";
    text += "silence_db = " + Number(s.silenceDb) + "\n";
    text += "crossfade = " + Number(s.crossfade) + "\n";
    text += "deadair = " + Number(s.deadAir) + "\n";
    text += "\n[broadcast]\n";
    text += "url = " + s.url + "\n";
    text += "bitrate = " + std::to_string(s.bitrate) + "\n";
    text += "name = " + s.name + "\n";
    text += "genre = " + s.genre + "\n";
    text += "description = " + s.description + "\n";
    text += "local = " + OnOff(s.local) + "\n";
    return text;
}

std::string SoundSettingsFile(const std::string& settingsFile) {
    const size_t slash = settingsFile.rfind('/');
    return (slash == std::string::npos ? std::string() : settingsFile.substr(0, slash + 1)) +
           kFileName;
}
