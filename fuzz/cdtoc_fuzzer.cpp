// Disc images: the table of contents of a CUE sheet, a cdrdao TOC file (which
// the player rewrites with absolute file names before libcdio reads it) or a
// Nero image. The first byte of the input chooses the kind, the rest is the
// file; "disc.bin" beside it holds four seconds of sound for the sheets to
// name. A table read must be one the player can play from, and reading any of
// its sectors must work or give silence.
//
// A CUE sheet goes to the player's own reader; libcdio reads a TOC or Nero
// image first in a child process (which may crash; that is what it is for).
// The child must not report its crash as the target's.
#include <pthread.h>

#include <array>

#include "fuzz/fuzzing.h"
#include "platform/cdaudio.h"

// Given by a sanitizer's runtime when there is one: what runs when it has found
// an error (libFuzzer keeps the input there).
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace {

constexpr int32_t kBinSectors = 300;
constexpr size_t kSectorBytes = 2352;

void CheckToc(const CdToc& toc) {
    FUZZ_CHECK(toc.Tracks() >= 1 && toc.audio.size() == toc.starts.size());
    FUZZ_CHECK(std::is_sorted(toc.starts.begin(), toc.starts.end()));
    FUZZ_CHECK(toc.leadout > toc.starts.back() && toc.starts.front() >= -150);
    FUZZ_CHECK(toc.Length() > 0);
    for (int n = toc.firstTrack; n < toc.firstTrack + toc.Tracks(); ++n) {
        FUZZ_CHECK(toc.TrackPosition(n) >= 0 && toc.TrackLength(n) >= 0);
    }
    FUZZ_CHECK(toc.TrackLength(toc.firstTrack + toc.Tracks()) == 0);
    FUZZ_CHECK(!toc.Fingerprint().empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzzing::ScratchFolder& scratch = [] {
        const fuzzing::ScratchFolder& folder = fuzzing::Scratch();
        // Sound that starts with a level, so that the image is not all zeros.
        std::string bin(kBinSectors * kSectorBytes, '\0');
        for (size_t i = 0; i < bin.size(); i += 4) {
            bin[i] = static_cast<char>(i / kSectorBytes);
        }
        folder.Put("disc.bin", bin);
        if (__sanitizer_set_death_callback != nullptr) {
            pthread_atfork(nullptr, nullptr, [] { __sanitizer_set_death_callback(nullptr); });
        }
        return std::cref(folder);
    }();
    if (size == 0) {
        return 0;
    }
    static constexpr std::array<const char*, 3> kNames = {"disc.cue", "disc.toc", "disc.nrg"};
    const std::string path =
        scratch.Put(kNames[data[0] % kNames.size()], fuzzing::Bytes(data + 1, size - 1));

    std::string error;
    const std::optional<CdToc> toc = ReadCdToc(path, error);
    if (!toc) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    CheckToc(*toc);

    const std::shared_ptr<CdAudioDisc> disc = CdAudioDisc::Open(path, error);
    FUZZ_CHECK(disc != nullptr && disc->Toc() == *toc);
    std::vector<uint8_t> buffer(3 * kSectorBytes);
    for (const int32_t start : toc->starts) {
        disc->ReadSectors(start, 3, buffer.data());
    }
    disc->ReadSectors(toc->leadout - 1, 1, buffer.data());
    disc->ReadSectors(toc->starts.front() - 2, 3, buffer.data());
    return 0;
}
