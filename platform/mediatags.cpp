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

// The tags of a regular file as TagLib reads them; nothing for anything else
// (TagLib would open a FIFO and wait for a writer; a folder or a device is no
// media file either), for a file TagLib cannot read, or for a damaged one that
// makes TagLib ask for more memory than there is.
std::optional<TagLib::PropertyMap> PropertiesOf(const std::string& fileName) {
    struct stat status {};
    if (::stat(fileName.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    try {
        const TagLib::FileRef file(fileName.c_str(), false);
        if (file.isNull() || !file.file()->isValid()) {
            return std::nullopt;
        }
        return file.file()->properties();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<double> ReadReplayGain(const std::string& fileName) {
    const std::optional<TagLib::PropertyMap> properties = PropertiesOf(fileName);
    if (!properties) {
        return std::nullopt;
    }
    const std::string value = ValueOf(*properties, "REPLAYGAIN_TRACK_GAIN");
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
}

std::optional<MediaTags> ReadMediaTags(const std::string& fileName) {
    const std::optional<TagLib::PropertyMap> properties = PropertiesOf(fileName);
    if (!properties || properties->isEmpty()) {
        return std::nullopt;
    }
    MediaTags tags;
    tags.Title = ValueOf(*properties, "TITLE");
    tags.Artist = ValueOf(*properties, "ARTIST");
    tags.Album = ValueOf(*properties, "ALBUM");
    tags.Date = ValueOf(*properties, "DATE");
    tags.TrackNumber = ValueOf(*properties, "TRACKNUMBER");
    tags.Genre = ValueOf(*properties, "GENRE");
    return tags;
}
