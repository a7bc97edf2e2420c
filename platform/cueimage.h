// A disc image described by a CUE sheet: the files it names found beside it,
// their lengths measured, and its sectors read from them. Raw files (BINARY,
// MOTOROLA) are read as bytes; sound files (WAVE, FLAC, WavPack, APE, MP3...)
// are decoded through GStreamer into 44.1 kHz 16-bit stereo.
//
// A file is looked for as the sheet names it, then as its last part after a
// Windows folder, in any case, and with another sound extension (a sheet made
// for the WAV the album was ripped to, beside the FLAC it was packed into); the
// only FILE of a sheet may also be the sheet's own name with such an extension.
//
// Opening measures every file (a decoder prerolls for each sound file) and so
// blocks; reading is meant for one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/cdaudio.h"
#include "platform/cuesheet.h"

// The sheet at `path`, read; nullopt with `error` naming the sheet (and the
// line) when it cannot be read or describes no disc.
std::optional<CueSheet> ReadCueSheet(const std::string& path, std::string& error);

class CueImage {
public:
    // Nullopt with `error` "SHEET, line N: ..." for a broken sheet or a file it
    // names that is missing, not a plain file, or cannot be decoded.
    static std::unique_ptr<CueImage> Open(const std::string& path, std::string& error);
    ~CueImage();
    CueImage(const CueImage&) = delete;
    CueImage& operator=(const CueImage&) = delete;

    const CdToc& Toc() const { return layout_.toc; }

    // Reads `count` sectors of sound from `lsn` (2352 bytes each, 16-bit
    // little-endian stereo); silence where the disc has none. False when a file
    // cannot deliver them.
    bool ReadSectors(int32_t lsn, uint32_t count, uint8_t* buffer);

    // A sound file's decoder; its own business.
    class Decoder;

private:
    CueImage() = default;
    bool ReadRun(const CueRun& run, int64_t from, uint32_t count, uint8_t* buffer);

    CueSheet sheet_;
    CueLayout layout_;
    std::vector<std::string> paths_;
    // The sound file being read and where.
    std::unique_ptr<Decoder> decoder_;
    int decoderFile_ = -1;
};
