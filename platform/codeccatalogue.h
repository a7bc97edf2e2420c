// The codec catalogue: the sound formats a WAV file can be recorded in here,
// offered the way an audio compression manager offers them, as codec drivers,
// the format tags of each driver and the standard formats of each tag.
//
// What is offered is found at run time from the GStreamer elements present:
// PCM and IEEE float through audioconvert, A-law through alawenc, u-law through
// mulawenc, IMA ADPCM through adpcmenc. A format is offered only when the
// capture chain that produces it (CaptureChainFor) can be built from those
// elements, judged by their pad templates, so what is offered can be recorded.
// The order is stable: driver, then tag, then sample rate, bits per sample and
// channels from low to high.
//
// User-interface thread only (AcmDriverEnum takes a snapshot that the detail
// queries answer from); CaptureChainFor may be called from any thread. Nothing
// blocks; nothing throws.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Format tags of the wave format record.
constexpr uint16_t kWaveFormatPcm = 0x0001;
constexpr uint16_t kWaveFormatIeeeFloat = 0x0003;
constexpr uint16_t kWaveFormatAlaw = 0x0006;
constexpr uint16_t kWaveFormatMulaw = 0x0007;
constexpr uint16_t kWaveFormatImaAdpcm = 0x0011;

// The wave format record of a WAV file ("WAVEFORMATEX"): 18 bytes,
// little-endian, followed by as many extra bytes as its extra size tells.
struct WaveFormat {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    // The extra format bytes; their count is the record's extra size (at most 65535).
    std::string extra;

    // The record as stored in a file: 18 + extra.size() bytes.
    std::string Bytes() const;

    // The record from the bytes of a "fmt " chunk. 16 bytes (a record without
    // an extra size) give no extra bytes. Empty when the bytes are too few for
    // the record or for the extra size it tells.
    static std::optional<WaveFormat> FromBytes(std::string_view bytes);

    bool operator==(const WaveFormat&) const = default;
};

// Bits of the `support` a driver is enumerated with.
constexpr uint32_t kCodecSupportCodec = 0x1;      // turns one format tag into another
constexpr uint32_t kCodecSupportConverter = 0x2;  // changes rate, bits or channels within a tag

struct CodecDriverDetails {
    std::string shortName;  // "GStreamer G.711"
    std::string longName;   // what it is built on
    uint32_t support = 0;
    uint32_t formatTagCount = 0;
};

struct CodecFormatTagDetails {
    uint32_t formatTagIndex = 0;
    uint16_t formatTag = 0;
    uint32_t standardFormatCount = 0;
    std::string formatTagName;  // "PCM", "CCITT u-Law"
};

struct CodecFormatDetails {
    uint32_t formatIndex = 0;
    uint16_t formatTag = 0;
    WaveFormat format;
    std::string description;  // "44.100 kHz, 16 Bit, Stereo"
};

// Builds the catalogue anew from the elements present and calls `callback` with
// each driver's identifier and support bits, in order, while it returns true.
// False when the catalogue has no driver at all (GStreamer's converters are missing).
bool AcmDriverEnum(const std::function<bool(int32_t driverId, uint32_t support)>& callback);

// The details of driver `driverId` of the last enumeration; empty for an unknown driver.
std::optional<CodecDriverDetails> AcmDriverDetails(int32_t driverId);

// Format tag number `formatTagIndex` (from 0) of driver `driverId`; empty when
// there is no such tag.
std::optional<CodecFormatTagDetails> AcmFormatTagDetails(int32_t driverId, uint32_t formatTagIndex);

// Standard format number `formatIndex` (from 0) of tag `formatTag` of driver
// `driverId`; empty when there is no such format.
std::optional<CodecFormatDetails> AcmFormatDetails(int32_t driverId, uint16_t formatTag,
                                                   uint32_t formatIndex);

// How a capture pipeline turns sound into `format`'s bytes: the sound is
// converted and resampled to `rawCaps`, then `encoder` (a gst-launch element
// description; empty when the raw samples are the bytes to write) makes
// `encodedCaps` of it.
struct CaptureChain {
    std::string rawCaps;
    std::string encoder;
    std::string encodedCaps;
};

// The chain for `format`; empty when the record is inconsistent (a block
// alignment that does not fit its channels and bits, say), its format tag is
// not one of the catalogue's, or the elements present cannot produce it.
// `reason` (when given) then says why.
std::optional<CaptureChain> CaptureChainFor(const WaveFormat& format,
                                            std::string* reason = nullptr);
