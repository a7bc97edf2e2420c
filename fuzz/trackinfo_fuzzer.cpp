// The tag reader: the input is a media file (ID3v2 frames anywhere in its
// first bytes, an ID3v1 record at its end, or the tags of its own format, the
// format told by its first bytes); it is also taken as a CD track's caption and
// as a text to cut to a width.
#include <algorithm>

#include "dj/trackinfo.h"
#include "fuzz/fuzzing.h"

namespace {

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates).
bool IsUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (i + length > text.size()) {
            return false;
        }
        for (size_t k = 1; k < length; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

void CheckWidths(const TTrackInfo& info) {
    FUZZ_CHECK(info.Title.size() <= kTitleWidth);
    FUZZ_CHECK(info.Artist.size() <= kArtistWidth);
    FUZZ_CHECK(info.Album.size() <= kAlbumWidth);
    FUZZ_CHECK(info.Year.size() <= kYearWidth);
    FUZZ_CHECK(info.Track.size() <= kTrackWidth);
    FUZZ_CHECK(info.Comment.size() <= kCommentWidth);
}

bool ShownTextOnly(std::string_view value) {
    return IsUtf8(value) && std::none_of(value.begin(), value.end(), [](char c) {
               return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
           });
}

// The file name the input is stored under: the file's own tags are read by the
// reader of the format its name gives, so a FLAC, Ogg, MP4 or APE input gets
// the name of its kind.
std::string FileNameOf(std::string_view input) {
    if (input.starts_with("fLaC")) {
        return "track.flac";
    }
    if (input.starts_with("OggS")) {
        return "track.ogg";
    }
    if (input.size() >= 8 && input.substr(4, 4) == "ftyp") {
        return "track.m4a";
    }
    if (input.starts_with("MAC ")) {
        return "track.ape";
    }
    if (input.starts_with("wvpk")) {
        return "track.wv";
    }
    return "track.mp3";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool silenced = (fuzzing::SilenceReports(), true);
    (void)silenced;
    const std::string_view input = fuzzing::Bytes(data, size);

    const std::string path = fuzzing::Scratch().Put(FileNameOf(input), input);
    const TrackTags tags = ReadTrackInfo(path);
    CheckWidths(tags.info);
    const std::string caption = TrackCaption(tags, path);
    switch (tags.source) {
        case TagSource::None:
            FUZZ_CHECK(caption == path);
            FUZZ_CHECK(!HasInformation(tags.info));
            break;
        case TagSource::Id3v2:
        case TagSource::Native:
            // Frame texts and the file's own tags come decoded to UTF-8 without
            // control characters, whatever their bytes were.
            FUZZ_CHECK(HasInformation(tags.info));
            for (const std::string* value : {&tags.info.Title, &tags.info.Artist, &tags.info.Album,
                                             &tags.info.Year, &tags.info.Track}) {
                FUZZ_CHECK(ShownTextOnly(*value));
            }
            FUZZ_CHECK(tags.info.Comment.empty());
            break;
        case TagSource::Id3v1:
            FUZZ_CHECK(size >= 128 && input.substr(size - 128, 3) == "TAG");
            break;
    }
    const std::optional<std::string> hint = SeekBarHint(tags);
    FUZZ_CHECK(!hint || tags.source == TagSource::Id3v1);

    CheckWidths(CdTrackInfo(7, input));

    // A cut is a prefix no longer than the width, and keeps UTF-8 whole.
    const size_t width = size == 0 ? 0 : data[0] % 96;
    const std::string cut = CutToWidth(input, width);
    FUZZ_CHECK(cut.size() <= width && input.starts_with(cut));
    FUZZ_CHECK(cut.size() + 3 >= std::min(width, input.size()));
    FUZZ_CHECK(!IsUtf8(input) || IsUtf8(cut));
    return 0;
}
