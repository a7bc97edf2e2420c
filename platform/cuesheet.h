// CUE sheets as rippers write them: the sheet's text read into files, tracks,
// indexes and tags, and laid out as a disc (a table of contents, and where each
// of its sectors comes from). Plain functions over text and numbers; opening
// the files a sheet names and reading their sound is platform/cueimage's.
//
// Times in a sheet are "mm:ss:ff" with 75 frames a second; a frame is a CD
// sector (588 stereo samples at 44100 Hz). Index times count from the start of
// the file they follow.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cdaudio.h"

// PERFORMER, TITLE, REM DATE and REM GENRE, as bytes of the sheet.
struct CueTags {
    std::string performer;
    std::string title;
    std::string date;
    std::string genre;
};

enum class CueFileType {
    Binary,    // raw 16-bit samples, little-endian (and data sectors)
    Motorola,  // raw 16-bit samples, big-endian
    Audio,     // WAVE, FLAC, WavPack, APE, MP3, AIFF...: decoded
};

struct CueFile {
    std::string name;  // as the sheet writes it
    CueFileType type = CueFileType::Binary;
    int line = 0;
};

struct CueTrack {
    int number = 0;
    bool audio = true;
    // Bytes of one of its sectors in a raw file (2352 for sound).
    int sectorBytes = 2352;
    size_t file = 0;
    // Frames from the start of its file; -1 when the sheet gives none.
    int32_t index0 = -1;
    int32_t index1 = -1;
    // Silence before INDEX 01 and after the track that no file holds.
    int32_t pregap = 0;
    int32_t postgap = 0;
    CueTags tags;
    int line = 0;
    int index1Line = 0;
};

struct CueSheet {
    CueTags disc;
    std::vector<CueFile> files;
    std::vector<CueTrack> tracks;
};

// Reads the text of the sheet `name` (a UTF-8 byte-order mark and CR LF line
// ends allowed; commands the player has no use for are passed over). Nullopt
// with `error` "NAME, line N: what is wrong" for a sheet that cannot describe
// a disc: a track before any FILE, track numbers that do not rise, indexes out
// of order, a time that is no time, a track without INDEX 01, no track at all.
std::optional<CueSheet> ParseCueSheet(std::string_view text, const std::string& name,
                                      std::string& error);

// A run of the disc's sectors: from one file, starting at `offset` (bytes of a
// raw file, frames of a decoded one), or silence (file < 0).
struct CueRun {
    int32_t start = 0;
    int32_t sectors = 0;
    int file = -1;
    int64_t offset = 0;
};

struct CueLayout {
    CdToc toc;
    std::vector<CueRun> runs;  // in order, end to end, from sector 0 to the lead-out
};

// Lays the sheet's files end to end as one disc whose first sector is 0. The
// length of file i is `lengths[i]`: bytes for a raw file, frames for a decoded
// one. Nullopt with `error` "NAME, line N: ..." when an index lies past the end
// of its file or the disc would hold no sound.
std::optional<CueLayout> LayOutCueSheet(const CueSheet& sheet, const std::vector<int64_t>& lengths,
                                        const std::string& name, std::string& error);

// The tags of track `number` of the sheet: its own, each missing one taken
// from the disc's; the album is the disc's TITLE (returned in `album`).
CueTags CueTrackTags(const CueSheet& sheet, int number, std::string* album);
