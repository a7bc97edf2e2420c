// A WAV file to record into, read as the recorder reads it: where its format
// and its sound are, the format record, and the capture chain for it.
#include <sys/stat.h>

#include "fuzz/fuzzing.h"
#include "platform/codeccatalogue.h"
#include "platform/riff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzzing::Scratch().Put("recording.wav", fuzzing::Bytes(data, size));

    std::string reason;
    const std::optional<WaveFileLayout> layout = ReadWaveFileLayout(path, &reason);
    if (!layout) {
        FUZZ_CHECK(!reason.empty());
        return 0;
    }
    FUZZ_CHECK(layout->dataOffset >= 20 &&
               layout->dataOffset + int64_t{layout->dataSize} <= static_cast<int64_t>(size));
    FUZZ_CHECK(layout->format.size() <= size);

    const std::optional<WaveFormat> format = WaveFormat::FromBytes(layout->format);
    if (!format) {
        // Too short for the record, or for the extra bytes it tells of.
        FUZZ_CHECK(layout->format.size() < 16 || layout->format.size() >= 18);
        return 0;
    }
    FUZZ_CHECK(format->Bytes().size() <= std::max<size_t>(18, layout->format.size()));
    if (const std::optional<CaptureChain> chain = CaptureChainFor(*format, &reason)) {
        FUZZ_CHECK(!chain->rawCaps.empty());
        FUZZ_CHECK(chain->encoder.empty() == chain->encodedCaps.empty());
    }
    return 0;
}
