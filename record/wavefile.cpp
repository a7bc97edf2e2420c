#include "record/wavefile.h"

#include <charconv>
#include <cstdint>

#include "platform/riff.h"
#include "support/fields.h"

namespace {

// A field as a number; 0 for an empty or non-numeric field and the end marker.
int64_t FieldNumber(const std::string& field) {
    const std::string number = TrimText(field);
    int64_t value = 0;
    const char* end = number.data() + number.size();
    const auto [stop, error] = std::from_chars(number.data(), end, value);
    return error == std::errc() && stop == end && !number.empty() ? value : 0;
}

}  // namespace

void TextToWaveFormat(const std::string& text, WaveFormat& record) {
    int n = 0;
    auto next = [&] { return FieldNumber(sqgetdelimel(text, ",", ++n)); };
    // Each member keeps the low bits of its number, as a store into it would.
    record.formatTag = static_cast<uint16_t>(next());
    record.channels = static_cast<uint16_t>(next());
    record.samplesPerSec = static_cast<uint32_t>(next());
    record.avgBytesPerSec = static_cast<uint32_t>(next());
    record.blockAlign = static_cast<uint16_t>(next());
    record.bitsPerSample = static_cast<uint16_t>(next());
    const uint16_t extraSize = static_cast<uint16_t>(next());
    record.extra.assign(extraSize, '\0');
    for (size_t i = 0; i + 1 < extraSize; i += 2) {
        const auto word = static_cast<uint16_t>(next());
        record.extra[i] = static_cast<char>(word & 0xFF);
        record.extra[i + 1] = static_cast<char>(word >> 8);
    }
}

bool WriteInitialWaveFile(const std::string& fileName, const WaveFormat& record) {
    RiffWriter writer;
    if (!writer.Create(fileName)) {
        return false;
    }
    // The format chunk is declared with the bare record's 18 bytes; ascending
    // corrects that to the record with its extra bytes and pads an odd size.
    const std::string zeros(kInitialDataSize, '\0');
    const bool written = writer.CreateForm(StringToFourCC("RIFF"), StringToFourCC("WAVE")) &&
                         writer.CreateChunk(StringToFourCC("fmt "), 18) &&
                         writer.Write(record.Bytes()) && writer.Ascend() &&
                         writer.CreateChunk(StringToFourCC("data"), kInitialDataSize) &&
                         writer.Write(zeros) && writer.Ascend() && writer.Ascend();
    return writer.Close() && written;
}
