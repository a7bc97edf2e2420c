/*
 * Reads a media file's tags and embedded picture through TagLib, without reading audio properties.
 * Each entry point first checks with stat that the name is a regular file and turns any
 * std::exception from TagLib into no result. ReadMediaTags and ReadReplayGain share PropertiesOf,
 * TagLib's format-neutral property map, and pick keys from it with ValueOf. ReadEmbeddedPicture
 * instead casts to each concrete file type, because pictures sit in format-specific structures,
 * and hands the list it finds to ChosenPicture.
 */
#include "platform/mediatags.h"

#include <sys/stat.h>
#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>

#include <charconv>
#include <cmath>
#include <exception>

namespace {

// The values under `key`, joined by ", " and converted to UTF-8; a missing key and a key with an
// empty value list both give an empty string, which callers cannot tell apart.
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
        // The second argument turns off reading of audio properties, so only the header and tag
        // blocks are parsed.
        const TagLib::FileRef file(fileName.c_str(), false);
        if (file.isNull() || !file.file()->isValid()) {
            return std::nullopt;
        }
        return file.file()->properties();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string Bytes(const TagLib::ByteVector& bytes) {
    return std::string(bytes.data(), bytes.size());
}

// The front cover among `pictures`, else the first.
template <typename Pictures, typename TypeOf, typename Take>
std::optional<MediaPicture> ChosenPicture(const Pictures& pictures, TypeOf isFront, Take take) {
    // Keeps the first picture until a front cover turns up, then stops: for [back, front, front]
    // it takes the first front. A chosen picture with no bytes gives nothing, as does an empty
    // list.
    std::optional<MediaPicture> chosen;
    for (const auto& picture : pictures) {
        if (!chosen || isFront(picture)) {
            chosen = take(picture);
            if (isFront(picture)) {
                break;
            }
        }
    }
    return chosen && !chosen->data.empty() ? chosen : std::nullopt;
}

std::optional<MediaPicture> Id3v2Picture(TagLib::ID3v2::Tag* tag) {
    if (tag == nullptr) {
        return std::nullopt;
    }
    using Frame = TagLib::ID3v2::AttachedPictureFrame;
    return ChosenPicture(
        tag->frameList("APIC"),
        [](TagLib::ID3v2::Frame* frame) {
            // The cast keeps a frame that is not a picture frame from counting as a front cover,
            // and the taker turns such a frame into an empty picture.
            auto* picture = dynamic_cast<Frame*>(frame);
            return picture != nullptr && picture->type() == Frame::FrontCover;
        },
        [](TagLib::ID3v2::Frame* frame) {
            auto* picture = dynamic_cast<Frame*>(frame);
            return picture == nullptr ? MediaPicture{}
                                      : MediaPicture{Bytes(picture->picture()),
                                                     picture->mimeType().to8Bit(true)};
        });
}

std::optional<MediaPicture> FlacPicture(const TagLib::List<TagLib::FLAC::Picture*>& pictures) {
    return ChosenPicture(
        pictures,
        [](const TagLib::FLAC::Picture* p) { return p->type() == TagLib::FLAC::Picture::FrontCover; },
        [](const TagLib::FLAC::Picture* p) {
            return MediaPicture{Bytes(p->data()), p->mimeType().to8Bit(true)};
        });
}

}  // namespace

std::optional<MediaPicture> ReadEmbeddedPicture(const std::string& fileName) {
    struct stat status {};
    if (::stat(fileName.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    try {
        const TagLib::FileRef ref(fileName.c_str(), false);
        TagLib::File* file = ref.file();
        if (file == nullptr || !file->isValid()) {
            return std::nullopt;
        }
        // Dispatches on the concrete file type; a type not listed here falls through to nothing.
        if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
            return Id3v2Picture(mpeg->ID3v2Tag());
        }
        if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
            return Id3v2Picture(wav->ID3v2Tag());
        }
        if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) {
            // For AIFF, tag() is itself the ID3v2 tag.
            return Id3v2Picture(aiff->tag());
        }
        if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
            // The FLAC stream's own picture blocks come first; the ID3v2 tag is tried only when
            // they give nothing.
            if (std::optional<MediaPicture> own = FlacPicture(flac->pictureList())) {
                return own;
            }
            return Id3v2Picture(flac->ID3v2Tag());
        }
        if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file)) {
            return FlacPicture(vorbis->tag()->pictureList());
        }
        if (auto* opus = dynamic_cast<TagLib::Ogg::Opus::File*>(file)) {
            return FlacPicture(opus->tag()->pictureList());
        }
        if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) {
            const TagLib::MP4::Tag* tag = mp4->tag();
            if (tag == nullptr || !tag->contains("covr")) {
                return std::nullopt;
            }
            const TagLib::MP4::CoverArtList covers = tag->item("covr").toCoverArtList();
            if (covers.isEmpty()) {
                return std::nullopt;
            }
            // MP4 cover art carries no picture type, so the first entry is taken; any format other
            // than PNG is labelled JPEG.
            const TagLib::MP4::CoverArt& cover = covers.front();
            const bool png = cover.format() == TagLib::MP4::CoverArt::PNG;
            MediaPicture picture{Bytes(cover.data()), png ? "image/png" : "image/jpeg"};
            return picture.data.empty() ? std::nullopt : std::optional<MediaPicture>(picture);
        }
    } catch (const std::exception&) {
        // A damaged file that makes TagLib ask for more memory than there is.
    }
    return std::nullopt;
}

std::optional<double> ReadReplayGain(const std::string& fileName) {
    const std::optional<TagLib::PropertyMap> properties = PropertiesOf(fileName);
    if (!properties) {
        return std::nullopt;
    }
    const std::string value = ValueOf(*properties, "REPLAYGAIN_TRACK_GAIN");
    // "+3.2 dB" or "-6.54 dB", whatever the locale's decimal point.
    const char* start = value.c_str();
    const char* end = start + value.size();
    // from_chars reads no leading '+' or space and ignores the locale, so those are stripped first
    // and the trailing " dB" is left unread. For "+3.2 dB" parsing starts at "3.2 dB", gives 3.2
    // and stops before the space.
    while (start < end && (*start == ' ' || *start == '+')) {
        ++start;
    }
    double gain = 0;
    const auto [stop, error] = std::from_chars(start, end, gain);
    // An empty or non-numeric value fails the parse or leaves stop at start; isfinite also turns
    // away "inf" and "nan", which from_chars accepts.
    if (error != std::errc() || stop == start || !std::isfinite(gain)) {
        return std::nullopt;
    }
    return gain;
}

std::optional<MediaTags> ReadMediaTags(const std::string& fileName) {
    const std::optional<TagLib::PropertyMap> properties = PropertiesOf(fileName);
    // An empty property map gives nothing; a map that holds only other keys still gives tags whose
    // fields are all empty.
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
