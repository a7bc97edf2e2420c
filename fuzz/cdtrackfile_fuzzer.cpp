// CD track files (TrackNN.cda): the input is such a file as found in a
// playlist, and also a playlist entry's path.
#include "cd/cdtrack.h"
#include "fuzz/fuzzing.h"
#include "platform/cdaudio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input = fuzzing::Bytes(data, size);

    const std::string path = fuzzing::Scratch().Put("Track01.cda", input);
    if (const std::optional<CdTrackFile> track = ReadCdTrackFile(path)) {
        FUZZ_CHECK(!track->source.empty() && track->track >= 1 && !track->fingerprint.empty());
        FUZZ_CHECK(input.starts_with("ZURezoza CD track\n"));
    }

    const std::string entry(input);
    const int number = CdTrackNumberOf(entry);
    FUZZ_CHECK(number >= 0);
    FUZZ_CHECK(number == 0 || IsCdTrackFileName(entry));

    // The folder name is one component of a path, whatever the source is called.
    const std::string folder = CdTrackFolderName(entry, "0a0b0c03");
    FUZZ_CHECK(!folder.empty() && folder.find('/') == std::string::npos);
    FUZZ_CHECK(folder != "." && folder != "..");
    return 0;
}
