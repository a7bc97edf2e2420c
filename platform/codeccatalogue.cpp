/*
 * Builds, on each enumeration, a catalogue of codec drivers whose formats are the standard rates,
 * sample sizes and channel counts for which a capture chain can be built from the GStreamer
 * elements present, and answers driver, tag and format queries from that snapshot. ChainOf checks
 * a wave format record for consistency and picks raw caps and an encoder. CaptureChainFor then
 * asks the element factories' pad templates whether those elements can take and give those caps.
 * AcmDriverEnum must run before the detail queries, which look drivers up by identifier in the
 * last snapshot. WaveFormat records are written and read as little-endian bytes.
 */
#include "platform/codeccatalogue.h"

#include <gst/gst.h>

#include <algorithm>
#include <array>
#include <vector>

#include "platform/gstbridge.h"

namespace {

// The fixed part of the record: the 16 bytes of fields plus the 2-byte extra size that FromBytes
// reads at offset 16.
constexpr size_t kRecordSize = 18;

// Every tag is tried at each of these rates, lowest first, so the order of formats within a tag
// follows this list.
constexpr std::array<uint32_t, 7> kStandardRates = {8000, 11025, 16000, 22050, 32000, 44100, 48000};

// The most channels a recording may have: the encoders take one or two.
constexpr uint16_t kMostChannels = 2;

// One format tag of a driver, with the formats TagOf found recordable, in rate, bits, channels
// order.
struct TagEntry {
    uint16_t formatTag;
    std::string name;
    std::vector<WaveFormat> formats;
};

// A codec driver as enumerated: its identifier, the names and support bits that AcmDriverDetails
// returns, and its tags in offered order.
struct DriverEntry {
    int32_t id;
    std::string shortName;
    std::string longName;
    uint32_t support;
    std::vector<TagEntry> tags;
};

// The catalogue of the last enumeration.
std::vector<DriverEntry>& Snapshot() {
    // Replaced whole by each AcmDriverEnum; pointers that FindDriver hands out stay valid only
    // until the next enumeration.
    static std::vector<DriverEntry> drivers;
    return drivers;
}

// Appends the low `size` bytes of `value`, lowest first: 0x1234 with size 2 gives 0x34 then 0x12.
void PutLittleEndian(std::string& bytes, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes.push_back(static_cast<char>(value >> (8 * i)));
    }
}

// Reads `size` bytes from `offset`, the last byte first so that it ends in the high position:
// bytes 0x34, 0x12 give 0x1234. The caller makes sure the bytes are there.
uint32_t GetLittleEndian(std::string_view bytes, size_t offset, int size) {
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = value << 8 | static_cast<unsigned char>(bytes[offset + i]);
    }
    return value;
}

// Samples in one IMA ADPCM block: a 4-byte header per channel holds the first,
// then each byte holds two more.
uint32_t ImaSamplesPerBlock(uint32_t blockAlign, uint32_t channels) {
    // For blockAlign 256 mono: (256 - 4) * 8 / 4 + 1 = 505; stereo with blockAlign 512 also gives
    // (512 - 8) * 8 / 8 + 1 = 505.
    return (blockAlign - 4 * channels) * 8 / (4 * channels) + 1;
}

// True when any static pad template of `factory` facing `direction` has caps that can intersect
// `caps`; it judges only from the templates, what the element could accept, not what a running
// pipeline would negotiate.
bool TemplateAccepts(GstElementFactory* factory, GstPadDirection direction, const GstCaps* caps) {
    for (const GList* item = gst_element_factory_get_static_pad_templates(factory); item != nullptr;
         item = item->next) {
        auto* pad = static_cast<GstStaticPadTemplate*>(item->data);
        if (pad->direction != direction) {
            continue;
        }
        GstCaps* offered = gst_static_pad_template_get_caps(pad);
        const bool accepts = gst_caps_can_intersect(offered, caps);
        gst_caps_unref(offered);
        if (accepts) {
            return true;
        }
    }
    return false;
}

// Whether element `name` is present and takes `sinkCaps` in and can give
// `sourceCaps` out (an empty text: anything).
bool ElementCan(const char* name, const std::string& sinkCaps, const std::string& sourceCaps) {
    GstElementFactory* factory = gst_element_factory_find(name);
    if (factory == nullptr) {
        return false;
    }
    bool can = true;
    // Sink templates are checked first, then source ones; once one check fails, the other is
    // skipped.
    for (const auto& [direction, text] :
         {std::pair{GST_PAD_SINK, &sinkCaps}, std::pair{GST_PAD_SRC, &sourceCaps}}) {
        if (can && !text->empty()) {
            GstCaps* caps = gst_caps_from_string(text->c_str());
            // Caps text that does not parse counts as not accepted.
            can = caps != nullptr && TemplateAccepts(factory, direction, caps);
            if (caps != nullptr) {
                gst_caps_unref(caps);
            }
        }
    }
    gst_object_unref(factory);
    return can;
}

// For 16-bit stereo at 44100 Hz:
// audio/x-raw,format=S16LE,layout=interleaved,rate=44100,channels=2.
std::string RawCaps(const char* sampleFormat, const WaveFormat& format) {
    return std::string("audio/x-raw,format=") + sampleFormat +
           ",layout=interleaved,rate=" + std::to_string(format.samplesPerSec) +
           ",channels=" + std::to_string(format.channels);
}

std::string RateAndChannels(const WaveFormat& format) {
    return ",rate=" + std::to_string(format.samplesPerSec) +
           ",channels=" + std::to_string(format.channels);
}

// The chain for a consistent record, before the elements are asked; empty with
// `reason` for a record that cannot be recorded whatever is installed.
std::optional<CaptureChain> ChainOf(const WaveFormat& f, std::string& reason) {
    if (f.channels == 0 || f.channels > kMostChannels) {
        reason = "recordings have one or two channels, not " + std::to_string(f.channels);
        return std::nullopt;
    }
    if (f.samplesPerSec < 1000 || f.samplesPerSec > 192000) {
        reason = "a sample rate of " + std::to_string(f.samplesPerSec) + " cannot be recorded";
        return std::nullopt;
    }
    // The bytes of one frame of plain samples: stereo 16-bit gives 2 * 16 / 8 = 4. PCM and float
    // records must have this as their block alignment.
    const uint32_t frameBytes = uint32_t{f.channels} * f.bitsPerSample / 8;
    switch (f.formatTag) {
        case kWaveFormatPcm:
        case kWaveFormatIeeeFloat: {
            const char* sampleFormat = nullptr;
            if (f.formatTag == kWaveFormatPcm) {
                // 8-bit WAV samples are unsigned, wider ones signed.
                sampleFormat = f.bitsPerSample == 8    ? "U8"
                               : f.bitsPerSample == 16 ? "S16LE"
                               : f.bitsPerSample == 24 ? "S24LE"
                               : f.bitsPerSample == 32 ? "S32LE"
                                                       : nullptr;
            } else {
                // Float records are only 32- or 64-bit; any other size leaves no sample format and
                // is refused below.
                sampleFormat = f.bitsPerSample == 32   ? "F32LE"
                               : f.bitsPerSample == 64 ? "F64LE"
                                                       : nullptr;
            }
            if (sampleFormat == nullptr || f.blockAlign != frameBytes) {
                reason = std::to_string(f.bitsPerSample) + "-bit samples in blocks of " +
                         std::to_string(f.blockAlign) + " bytes cannot be recorded";
                return std::nullopt;
            }
            // Raw samples are written as they come, so there is no encoder and no encoded caps.
            return CaptureChain{RawCaps(sampleFormat, f), "", ""};
        }
        case kWaveFormatAlaw:
        case kWaveFormatMulaw: {
            // G.711 always encodes from 16-bit raw samples; the record's 8 bits are the encoded
            // size, one byte per channel per frame.
            if (f.bitsPerSample != 8 || f.blockAlign != f.channels) {
                reason = "G.711 sound has 8-bit samples in blocks of one byte per channel";
                return std::nullopt;
            }
            const bool alaw = f.formatTag == kWaveFormatAlaw;
            return CaptureChain{
                RawCaps("S16LE", f), alaw ? "alawenc" : "mulawenc",
                std::string(alaw ? "audio/x-alaw" : "audio/x-mulaw") + RateAndChannels(f)};
        }
        case kWaveFormatImaAdpcm: {
            // Each block starts with a 4-byte header per channel, 4 bytes for mono and 8 for
            // stereo. The block must be longer than that and a whole multiple of it.
            const uint32_t headerBytes = 4u * f.channels;
            if (f.bitsPerSample != 4 || f.blockAlign <= headerBytes ||
                f.blockAlign % headerBytes != 0) {
                reason = "IMA ADPCM has 4-bit samples in blocks of a multiple of " +
                         std::to_string(headerBytes) + " bytes";
                return std::nullopt;
            }
            // The first two extra bytes hold the samples per block, and they must match what the
            // block alignment gives: 505 for a 256-byte mono block.
            if (f.extra.size() < 2 ||
                GetLittleEndian(f.extra, 0, 2) != ImaSamplesPerBlock(f.blockAlign, f.channels)) {
                reason = "the IMA ADPCM samples per block do not fit its block alignment";
                return std::nullopt;
            }
            const std::string block = std::to_string(f.blockAlign);
            // The encoder is told the record's block alignment, so its blocks have the size the
            // WAV header declares.
            return CaptureChain{
                RawCaps("S16LE", f), "adpcmenc layout=dvi blockalign=" + block,
                "audio/x-adpcm,layout=dvi,block_align=" + block + RateAndChannels(f)};
        }
        default:
            reason = "sound of format tag " + std::to_string(f.formatTag) + " cannot be recorded";
            return std::nullopt;
    }
}

// A plain format with block alignment and byte rate derived from its fields: 44100 Hz, 16 bits,
// stereo gives blockAlign 4 and 176400 bytes a second.
WaveFormat PlainFormat(uint16_t tag, uint32_t rate, uint16_t bits, uint16_t channels) {
    WaveFormat format;
    format.formatTag = tag;
    format.channels = channels;
    format.samplesPerSec = rate;
    format.bitsPerSample = bits;
    format.blockAlign = static_cast<uint16_t>(channels * bits / 8);
    format.avgBytesPerSec = rate * format.blockAlign;
    return format;
}

WaveFormat ImaAdpcmFormat(uint32_t rate, uint16_t channels) {
    WaveFormat format;
    format.formatTag = kWaveFormatImaAdpcm;
    format.channels = channels;
    format.samplesPerSec = rate;
    format.bitsPerSample = 4;
    // Longer blocks at higher rates keep a block near 23 ms, as is usual for this codec.
    format.blockAlign = static_cast<uint16_t>(256 * channels * std::max<uint32_t>(1, rate / 11025));
    // At 44100 Hz mono: blockAlign 1024 gives 2041 samples per block, and 44100 * 1024 / 2041 =
    // 22125 bytes a second after truncation.
    const uint32_t samplesPerBlock = ImaSamplesPerBlock(format.blockAlign, channels);
    format.avgBytesPerSec =
        static_cast<uint32_t>(uint64_t{rate} * format.blockAlign / samplesPerBlock);
    // The samples per block go into the extra bytes, which ChainOf reads back and checks against
    // the block alignment.
    PutLittleEndian(format.extra, samplesPerBlock, 2);
    return format;
}

// The recordable formats of `tag` at the standard rates, `bits` each, mono and stereo.
TagEntry TagOf(uint16_t tag, std::string name, std::initializer_list<uint16_t> bits) {
    // Loops over rate outermost, then bits, then mono before stereo, which gives the catalogue's
    // low-to-high order. For IMA ADPCM the bits value is not used, since that format is derived
    // from rate and channels alone.
    TagEntry entry{tag, std::move(name), {}};
    for (const uint32_t rate : kStandardRates) {
        for (const uint16_t sampleBits : bits) {
            for (const uint16_t channels : {uint16_t{1}, uint16_t{2}}) {
                const WaveFormat format = tag == kWaveFormatImaAdpcm
                                              ? ImaAdpcmFormat(rate, channels)
                                              : PlainFormat(tag, rate, sampleBits, channels);
                // A candidate is kept only when CaptureChainFor can build its chain from the
                // elements now present.
                if (CaptureChainFor(format)) {
                    entry.formats.push_back(format);
                }
            }
        }
    }
    return entry;
}

std::vector<DriverEntry> BuildCatalogue() {
    // Driver identifiers 1 to 3 are fixed, so each keeps its meaning between enumerations even
    // when a driver is dropped below.
    std::vector<DriverEntry> drivers = {
        {1,
         "GStreamer PCM",
         "PCM and IEEE float samples through GStreamer's audioconvert",
         kCodecSupportConverter,
         {TagOf(kWaveFormatPcm, "PCM", {8, 16, 24}),
          TagOf(kWaveFormatIeeeFloat, "IEEE Float", {32})}},
        {2,
         "GStreamer G.711",
         "CCITT G.711 A-law and u-law through GStreamer's alawenc and mulawenc",
         kCodecSupportCodec,
         {TagOf(kWaveFormatAlaw, "CCITT A-Law", {8}), TagOf(kWaveFormatMulaw, "CCITT u-Law", {8})}},
        {3,
         "GStreamer IMA ADPCM",
         "IMA ADPCM through GStreamer's adpcmenc",
         kCodecSupportCodec,
         {TagOf(kWaveFormatImaAdpcm, "IMA ADPCM", {4})}},
    };
    // A tag without a format, and a driver without a tag, is not offered.
    std::vector<DriverEntry> offered;
    for (DriverEntry& driver : drivers) {
        std::erase_if(driver.tags, [](const TagEntry& tag) { return tag.formats.empty(); });
        if (!driver.tags.empty()) {
            offered.push_back(std::move(driver));
        }
    }
    return offered;
}

// A linear search of the last snapshot; null for an identifier it does not hold, which includes
// any identifier before the first enumeration.
const DriverEntry* FindDriver(int32_t driverId) {
    for (const DriverEntry& driver : Snapshot()) {
        if (driver.id == driverId) {
            return &driver;
        }
    }
    return nullptr;
}

// Formats the rate in kHz with three decimals. 44100 gives 44 and 100; 8000 gives 8 and 0, padded
// to 000, so 8.000 kHz, 8 Bit, Mono.
std::string Description(const WaveFormat& format) {
    std::string thousandths = std::to_string(format.samplesPerSec % 1000);
    thousandths.insert(0, 3 - thousandths.size(), '0');
    const std::string channels = format.channels == 1 ? "Mono"
                                 : format.channels == 2
                                     ? "Stereo"
                                     : std::to_string(format.channels) + " Channels";
    return std::to_string(format.samplesPerSec / 1000) + "." + thousandths + " kHz, " +
           std::to_string(format.bitsPerSample) + " Bit, " + channels;
}

}  // namespace

// Writes the seven fields in file order, 18 bytes in all, then the extra bytes.
std::string WaveFormat::Bytes() const {
    std::string bytes;
    bytes.reserve(kRecordSize + extra.size());
    PutLittleEndian(bytes, formatTag, 2);
    PutLittleEndian(bytes, channels, 2);
    PutLittleEndian(bytes, samplesPerSec, 4);
    PutLittleEndian(bytes, avgBytesPerSec, 4);
    PutLittleEndian(bytes, blockAlign, 2);
    PutLittleEndian(bytes, bitsPerSample, 2);
    PutLittleEndian(bytes, static_cast<uint32_t>(extra.size()), 2);
    bytes += extra;
    return bytes;
}

std::optional<WaveFormat> WaveFormat::FromBytes(std::string_view bytes) {
    // Fewer than 16 bytes cannot hold the fixed fields up to bitsPerSample.
    if (bytes.size() < 16) {
        return std::nullopt;
    }
    WaveFormat format;
    format.formatTag = static_cast<uint16_t>(GetLittleEndian(bytes, 0, 2));
    format.channels = static_cast<uint16_t>(GetLittleEndian(bytes, 2, 2));
    format.samplesPerSec = GetLittleEndian(bytes, 4, 4);
    format.avgBytesPerSec = GetLittleEndian(bytes, 8, 4);
    format.blockAlign = static_cast<uint16_t>(GetLittleEndian(bytes, 12, 2));
    format.bitsPerSample = static_cast<uint16_t>(GetLittleEndian(bytes, 14, 2));
    // A 16- or 17-byte record has no extra size field and keeps extra empty. From 18 bytes on, the
    // size at offset 16 must fit in what remains: 18 bytes that tell of 2 extra need 20.
    if (bytes.size() >= kRecordSize) {
        const size_t extraSize = GetLittleEndian(bytes, 16, 2);
        if (bytes.size() < kRecordSize + extraSize) {
            return std::nullopt;
        }
        format.extra = std::string(bytes.substr(kRecordSize, extraSize));
    }
    return format;
}

std::optional<CaptureChain> CaptureChainFor(const WaveFormat& format, std::string* reason) {
    // The reason is gathered here so that `reason` is written only when no chain results.
    std::string why;
    std::optional<CaptureChain> chain = ChainOf(format, why);
    if (chain) {
        EnsureGStreamer();
        // queue and appsink need only be present; the converters must be able to give the raw caps
        // on their source side, whatever they take in.
        const bool converters = ElementCan("queue", "", "") && ElementCan("appsink", "", "") &&
                                ElementCan("audioconvert", "", chain->rawCaps) &&
                                ElementCan("audioresample", "", chain->rawCaps);
        if (!converters) {
            why = "GStreamer's audioconvert or audioresample cannot give " + chain->rawCaps;
            chain.reset();
        } else if (!chain->encoder.empty()) {
            // The element name is the text before the first space: "adpcmenc layout=dvi
            // blockalign=1024" gives adpcmenc. With no space, find gives npos and substr takes the
            // whole text.
            const std::string element = chain->encoder.substr(0, chain->encoder.find(' '));
            // The encoder must take the raw caps in and be able to give the encoded caps out.
            if (!ElementCan(element.c_str(), chain->rawCaps, chain->encodedCaps)) {
                why = "GStreamer's " + element + " is missing or cannot make " + chain->encodedCaps;
                chain.reset();
            }
        }
    }
    if (!chain && reason != nullptr) {
        *reason = why;
    }
    return chain;
}

bool AcmDriverEnum(const std::function<bool(int32_t driverId, uint32_t support)>& callback) {
    // Rebuilt on every call, so the formats follow elements installed since the last enumeration;
    // the detail queries then answer from this new snapshot.
    Snapshot() = BuildCatalogue();
    if (Snapshot().empty()) {
        // An empty catalogue gets no callback at all.
        return false;
    }
    for (const DriverEntry& driver : Snapshot()) {
        if (!callback(driver.id, driver.support)) {
            // A callback that returns false stops the walk early; the call still reports success.
            break;
        }
    }
    return true;
}

std::optional<CodecDriverDetails> AcmDriverDetails(int32_t driverId) {
    const DriverEntry* driver = FindDriver(driverId);
    if (driver == nullptr) {
        return std::nullopt;
    }
    return CodecDriverDetails{driver->shortName, driver->longName, driver->support,
                              static_cast<uint32_t>(driver->tags.size())};
}

std::optional<CodecFormatTagDetails> AcmFormatTagDetails(int32_t driverId,
                                                         uint32_t formatTagIndex) {
    const DriverEntry* driver = FindDriver(driverId);
    // Tags are addressed here by index, in the order BuildCatalogue kept them.
    if (driver == nullptr || formatTagIndex >= driver->tags.size()) {
        return std::nullopt;
    }
    const TagEntry& tag = driver->tags[formatTagIndex];
    return CodecFormatTagDetails{formatTagIndex, tag.formatTag,
                                 static_cast<uint32_t>(tag.formats.size()), tag.name};
}

std::optional<CodecFormatDetails> AcmFormatDetails(int32_t driverId, uint16_t formatTag,
                                                   uint32_t formatIndex) {
    const DriverEntry* driver = FindDriver(driverId);
    if (driver == nullptr) {
        return std::nullopt;
    }
    // Formats are addressed by tag value, not tag index; the first tag of the driver with that
    // value and enough formats answers.
    for (const TagEntry& tag : driver->tags) {
        if (tag.formatTag == formatTag && formatIndex < tag.formats.size()) {
            const WaveFormat& format = tag.formats[formatIndex];
            return CodecFormatDetails{formatIndex, formatTag, format, Description(format)};
        }
    }
    return std::nullopt;
}
