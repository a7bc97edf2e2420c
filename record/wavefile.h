// The WAV file a recording starts from, and the wave format text that names
// its format.
//
// A wave format text is a list of decimal numbers separated by commas: format
// tag, channels, samples per second, average bytes per second, block
// alignment, bits per sample, extra size, then one number for each 16-bit
// little-endian word of the extra bytes. "7,1,11025,11025,1,8,0" is u-law,
// mono, 11025 samples per second, 8 bits.
#pragma once

#include <string>

#include "platform/codeccatalogue.h"

// The sound bytes of the initial file: room that the recording replaces.
inline constexpr uint32_t kInitialDataSize = 260;

// The wave format text the recorder offers first.
inline constexpr const char* kDefaultWaveFormatText = "7,1,11025,11025,1,8,0";

// The wave format record a wave format text describes. Each field is cut to the
// width of its member; a missing, empty or non-numeric field gives 0. The
// record gets as many extra bytes as its extra size tells, filled two at a time
// from the fields after the seventh; the last byte of an odd count is 0.
void TextToWaveFormat(const std::string& text, WaveFormat& record);

// Creates (or truncates) `fileName` as a WAV file in the format `record` whose
// "data" chunk holds kInitialDataSize zero bytes: what the recorder opens and records into.
// False when the file cannot be created or written (errno tells why).
bool WriteInitialWaveFile(const std::string& fileName, const WaveFormat& record);
