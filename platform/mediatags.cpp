#include "platform/mediatags.h"

#include <sys/stat.h>
#include <taglib/fileref.h>
#include <taglib/tfile.h>
#include <taglib/tpropertymap.h>

#include <charconv>
#include <cmath>
#include <exception>

namespace {

std::string ValueOf(const TagLib::PropertyMap& properties, const char* key) {
    const auto found = properties.find(key);
    if (found == properties.end() || found->second.isEmpty()) {
        return std::string();
    }
    return found->second.toString(", ").to8Bit(true);
}

}  // namespace

std::optional<double> ReadReplayGain(const std::string& fileName) {
    struct stat status {};
    if (::stat(fileName.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    try {
        const TagLib::FileRef file(fileName.c_str(), false);
        if (file.isNull() || !file.file()->isValid()) {
            return std::nullopt;
        }
        const std::string value = ValueOf(file.file()->properties(), "REPLAYGAIN_TRACK_GAIN");
        // "+3.2 dB" or "-6.54 dB", whatever the locale's decimal point.
        const char* start = value.c_str();
        const char* end = start + value.size();
        while (start < end && (*start == ' ' || *start == '+')) {
            ++start;
        }
        double gain = 0;
        const auto [stop, error] = std::from_chars(start, end, gain);
        if (error != std::errc() || stop == start || !std::isfinite(gain)) {
            return std::nullopt;
        }
        return gain;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<MediaTags> ReadMediaTags(const std::string& fileName) {
    // TagLib would open a FIFO and wait for a writer; a folder or a device is
    // no media file either.
    struct stat status {};
    if (::stat(fileName.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    try {
        const TagLib::FileRef file(fileName.c_str(), false);
        if (file.isNull() || !file.file()->isValid()) {
            return std::nullopt;
        }
        const TagLib::PropertyMap properties = file.file()->properties();
        if (properties.isEmpty()) {
            return std::nullopt;
        }
        MediaTags tags;
        tags.Title = ValueOf(properties, "TITLE");
        tags.Artist = ValueOf(properties, "ARTIST");
        tags.Album = ValueOf(properties, "ALBUM");
        tags.Date = ValueOf(properties, "DATE");
        tags.TrackNumber = ValueOf(properties, "TRACKNUMBER");
        return tags;
    } catch (const std::exception&) {
        // A damaged file that makes TagLib ask for more memory than there is.
        return std::nullopt;
    }
}
