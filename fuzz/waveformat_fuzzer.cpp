// The wave format text a recording is made in. The input is the text; the
// record it names must survive the WAV file it is written into.
#include "fuzz/fuzzing.h"
#include "platform/riff.h"
#include "record/wavefile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool silenced = (fuzzing::SilenceReports(), true);
    (void)silenced;
    const std::string text(fuzzing::Bytes(data, size));

    WaveFormat record;
    TextToWaveFormat(text, record);
    FUZZ_CHECK(record.extra.size() <= 65535);
    const std::string bytes = record.Bytes();
    FUZZ_CHECK(bytes.size() == 18 + record.extra.size());
    FUZZ_CHECK(WaveFormat::FromBytes(bytes) == record);

    // Written as the file a recording starts from and read back as the recorder does.
    const std::string path = fuzzing::Scratch().Remove("recording.wav");
    FUZZ_CHECK(WriteInitialWaveFile(path, record));
    std::string reason;
    const std::optional<WaveFileLayout> layout = ReadWaveFileLayout(path, &reason);
    FUZZ_CHECK(layout.has_value());
    FUZZ_CHECK(WaveFormat::FromBytes(layout->format) == record);
    FUZZ_CHECK(layout->dataSize == 260);
    return 0;
}
