// The tags a media file carries in its own format, read through TagLib: Vorbis
// comments (Ogg Vorbis, Opus, FLAC), MP4 atoms, APE tags (Monkey's Audio,
// WavPack, Musepack), RIFF INFO and the ID3 tags of the formats that hold them.
//
// Called on the user-interface thread. A read takes a file's header and tag
// blocks only (no audio properties), well under a millisecond for a local file;
// nothing is written. Failures (a missing or unreadable file, an unknown
// format, a damaged tag) come back as no tags; nothing throws.
#pragma once

#include <optional>
#include <string>

// Values as the tag holds them, in UTF-8, whole (no width applied). A value the
// tag holds several times (two ARTIST comments) comes as one, joined by ", ".
struct MediaTags {
    std::string Title;
    std::string Artist;
    std::string Album;
    std::string Date;         // as tagged: "1999", "1999-05-01"
    std::string TrackNumber;  // as tagged: "7", "7/12"
    std::string Genre;
};

// The tags of the regular file `fileName`; nothing when it is not a regular
// file, is of a format TagLib does not know, or holds no tag at all.
std::optional<MediaTags> ReadMediaTags(const std::string& fileName);

// The ReplayGain track gain (dB) that the file's tags carry: an ID3v2 TXXX
// frame, a Vorbis comment, an APE item or an MP4 freeform atom
// REPLAYGAIN_TRACK_GAIN ("-6.54 dB"). Nothing when there is none, or its value
// is no number. Any thread.
std::optional<double> ReadReplayGain(const std::string& fileName);

// A picture a media file carries: its bytes and their MIME type ("image/jpeg").
struct MediaPicture {
    std::string data;
    std::string mimeType;
};

// The front cover the file's tags hold (ID3v2 APIC in MP3, WAV and AIFF; FLAC
// and Ogg pictures; MP4 cover art), else the first picture they hold; nothing
// when they hold none. Any thread.
std::optional<MediaPicture> ReadEmbeddedPicture(const std::string& fileName);
