// Tagged test media: a tone in one of today's sound formats with title, artist,
// album, date and track number written into it.
#pragma once

#include <taglib/fileref.h>
#include <taglib/tfile.h>
#include <taglib/tpropertymap.h>

#include <string>

#include "tests/platform/mediafixtures.h"

// A tone of `ms` milliseconds in `format` tagged with these values and the date
// 1999-05-01. The encoder writes the tags where it can; MP4 muxers put them on
// the track, where players do not look, so an M4A file is tagged afterwards by
// TagLib as a tagger program does it.
inline bool MakeTaggedTone(const std::string& path, int ms, const SoundFormat& format,
                           const std::string& title, const std::string& artist,
                           const std::string& album, int track) {
    if (std::string(format.extension) != "m4a") {
        return MakeTone(path, ms, TagInject(title, artist, album, track) + " ! " + format.encoder);
    }
    if (!MakeTone(path, ms, format.encoder)) {
        return false;
    }
    TagLib::FileRef file(path.c_str(), false);
    if (file.isNull()) {
        return false;
    }
    TagLib::PropertyMap properties;
    properties.insert("TITLE", TagLib::String(title, TagLib::String::UTF8));
    properties.insert("ARTIST", TagLib::String(artist, TagLib::String::UTF8));
    properties.insert("ALBUM", TagLib::String(album, TagLib::String::UTF8));
    properties.insert("DATE", TagLib::String("1999-05-01"));
    properties.insert("TRACKNUMBER", TagLib::String(std::to_string(track)));
    file.file()->setProperties(properties);
    return file.save();
}
