/*
 * Tests the codec catalogue: drivers backed by GStreamer elements, listed through ACM-style
 * enumeration, together with the WAVE format record's byte form and the capture chain built for a
 * format. WalkCatalogue goes down the same three levels a format chooser would: driver ids from
 * AcmDriverEnum, then each driver's format tags by index, then each tag's standard formats by
 * index. The tests then check what that walk yields: order, uniqueness, descriptions, empty
 * answers for absent entries, and how the list shrinks when WithoutElement hides an element.
 * CaptureChainFor turns a format into raw caps plus an encoder description, or gives a reason for
 * refusing it.
 */
#include "platform/codeccatalogue.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/gstbridge.h"
#include "tests/platform/mediafixtures.h"

namespace {

// One format as the walk found it, kept with the driver id and tag details it was reached through,
// so the tests can check that the tag and the format agree.
struct Listed {
    int32_t driverId;
    CodecFormatTagDetails tag;
    CodecFormatDetails format;
};

// Everything the catalogue offers, walked as a chooser walks it.
std::vector<Listed> WalkCatalogue(std::vector<std::string>* driverNames = nullptr) {
    // All driver ids are gathered first and only then queried. The callback returns true each
    // time, and the enumeration itself must report success.
    std::vector<int32_t> drivers;
    EXPECT_TRUE(AcmDriverEnum([&](int32_t id, uint32_t) {
        drivers.push_back(id);
        return true;
    }));
    std::vector<Listed> listed;
    for (const int32_t id : drivers) {
        const std::optional<CodecDriverDetails> driver = AcmDriverDetails(id);
        EXPECT_TRUE(driver) << id;
        // A driver whose details are missing counts as a failure but is skipped, so the walk still
        // covers the other drivers.
        if (!driver) {
            continue;
        }
        if (driverNames != nullptr) {
            driverNames->push_back(driver->shortName);
        }
        // Tags are addressed by index 0..formatTagCount-1. Formats, by contrast, are addressed by
        // the tag's value plus an index k.
        for (uint32_t j = 0; j < driver->formatTagCount; ++j) {
            const std::optional<CodecFormatTagDetails> tag = AcmFormatTagDetails(id, j);
            EXPECT_TRUE(tag) << id << "/" << j;
            // The `tag &&` guard ends the inner loop at once when the tag lookup failed, instead
            // of dereferencing an empty optional.
            for (uint32_t k = 0; tag && k < tag->standardFormatCount; ++k) {
                const std::optional<CodecFormatDetails> format =
                    AcmFormatDetails(id, tag->formatTag, k);
                EXPECT_TRUE(format) << id << "/" << j << "/" << k;
                if (format) {
                    listed.push_back({id, *tag, *format});
                }
            }
        }
    }
    return listed;
}

bool Offers(const std::vector<Listed>& listed, uint16_t formatTag) {
    return std::any_of(listed.begin(), listed.end(),
                       [&](const Listed& l) { return l.format.formatTag == formatTag; });
}

}  // namespace

// Bytes writes the fields in the struct's order, each little-endian, 16 bytes in all. Then come a
// 2-byte count of extra bytes and the extra bytes themselves, so this record with two extra bytes
// takes 20 bytes.
TEST(WaveFormat, BytesAreTheLittleEndianRecordWithItsExtraBytes) {
    const WaveFormat format{0x11, 2, 22050, 22311, 1024, 4, std::string("\xF9\x03", 2)};
    const std::string bytes = format.Bytes();
    EXPECT_EQ(bytes, std::string("\x11\x00\x02\x00\x22\x56\x00\x00\x27\x57\x00\x00"
                                 "\x00\x04\x04\x00\x02\x00\xF9\x03",
                                 20));
    EXPECT_EQ(WaveFormat::FromBytes(bytes), format);
    // A record without an extra size, and one whose extra bytes are missing.
    EXPECT_EQ(WaveFormat::FromBytes(bytes.substr(0, 16)),
              (WaveFormat{0x11, 2, 22050, 22311, 1024, 4, ""}));
    EXPECT_FALSE(WaveFormat::FromBytes(bytes.substr(0, 19)));
    EXPECT_FALSE(WaveFormat::FromBytes(bytes.substr(0, 15)));
}

TEST(CodecCatalogue, OffersEachRecordableFormatOnceInStableOrder) {
    std::vector<std::string> drivers;
    const std::vector<Listed> listed = WalkCatalogue(&drivers);
    EXPECT_EQ(drivers, (std::vector<std::string>{"GStreamer PCM", "GStreamer G.711",
                                                 "GStreamer IMA ADPCM"}));
    // tagOrder collapses runs of equal tags. If one tag's formats were split by another tag, it
    // would appear twice and the comparison below would fail, so this also checks that each tag's
    // formats come together.
    std::vector<uint16_t> tagOrder;
    for (const Listed& l : listed) {
        if (tagOrder.empty() || tagOrder.back() != l.format.formatTag) {
            tagOrder.push_back(l.format.formatTag);
        }
        EXPECT_EQ(l.format.formatTag, l.tag.formatTag);
        std::string reason;
        // Every format the catalogue lists must also be one that a capture chain can be built for.
        EXPECT_TRUE(CaptureChainFor(l.format.format, &reason))
            << l.format.description << ": " << reason;
    }
    EXPECT_EQ(tagOrder,
              (std::vector<uint16_t>{kWaveFormatPcm, kWaveFormatIeeeFloat, kWaveFormatAlaw,
                                     kWaveFormatMulaw, kWaveFormatImaAdpcm}));

    // Within a tag: by rate, then bits, then channels, each format once.
    std::map<uint16_t, std::vector<std::tuple<uint32_t, uint16_t, uint16_t>>> keys;
    for (const Listed& l : listed) {
        const WaveFormat& f = l.format.format;
        keys[f.formatTag].emplace_back(f.samplesPerSec, f.bitsPerSample, f.channels);
    }
    for (auto& [tag, tagKeys] : keys) {
        EXPECT_TRUE(std::is_sorted(tagKeys.begin(), tagKeys.end())) << tag;
        EXPECT_EQ(std::adjacent_find(tagKeys.begin(), tagKeys.end()), tagKeys.end()) << tag;
    }
    // PCM must hold all 28 combinations of the seven rates, two depths and two channel counts.
    std::set<std::tuple<uint32_t, uint16_t, uint16_t>> pcm(keys[kWaveFormatPcm].begin(),
                                                           keys[kWaveFormatPcm].end());
    for (const uint32_t rate : {8000, 11025, 16000, 22050, 32000, 44100, 48000}) {
        for (const uint16_t bits : {8, 16}) {
            for (const uint16_t channels : {1, 2}) {
                EXPECT_TRUE(pcm.count({rate, bits, channels}))
                    << rate << " Hz, " << bits << " bits, " << channels << " channels";
            }
        }
    }
}

TEST(CodecCatalogue, DescribesEachFormatAndGivesItsRecord) {
    const std::vector<Listed> listed = WalkCatalogue();
    struct Case {
        WaveFormat format;
        const char* tagName;
        const char* description;
    };
    const Case cases[] = {
        {{kWaveFormatPcm, 2, 44100, 176400, 4, 16, ""}, "PCM", "44.100 kHz, 16 Bit, Stereo"},
        {{kWaveFormatPcm, 1, 8000, 8000, 1, 8, ""}, "PCM", "8.000 kHz, 8 Bit, Mono"},
        {{kWaveFormatMulaw, 1, 11025, 11025, 1, 8, ""}, "CCITT u-Law", "11.025 kHz, 8 Bit, Mono"},
        {{kWaveFormatAlaw, 2, 22050, 44100, 2, 8, ""}, "CCITT A-Law", "22.050 kHz, 8 Bit, Stereo"},
        {{kWaveFormatIeeeFloat, 1, 48000, 192000, 4, 32, ""},
         "IEEE Float",
         "48.000 kHz, 32 Bit, Mono"},
        // 505 samples in a block of 256 bytes; 2041 in 2048 bytes of stereo.
        {{kWaveFormatImaAdpcm, 1, 11025, 5588, 256, 4, std::string("\xF9\x01", 2)},
         "IMA ADPCM",
         "11.025 kHz, 4 Bit, Mono"},
        {{kWaveFormatImaAdpcm, 2, 44100, 44251, 2048, 4, std::string("\xF9\x07", 2)},
         "IMA ADPCM",
         "44.100 kHz, 4 Bit, Stereo"},
    };
    // A match needs the whole record to be equal, extra bytes included. So the ADPCM cases also
    // pin down the bytes-per-second, block size and extra bytes the catalogue produces.
    for (const Case& c : cases) {
        const auto found = std::find_if(listed.begin(), listed.end(), [&](const Listed& l) {
            return l.format.format == c.format;
        });
        ASSERT_NE(found, listed.end()) << c.description;
        EXPECT_EQ(found->tag.formatTagName, c.tagName);
        EXPECT_EQ(found->format.description, c.description);
    }
}

TEST(CodecCatalogue, AnswersEmptyForWhatItDoesNotHave) {
    // The catalogue is walked first, so the lookups below run after the drivers have been
    // enumerated.
    WalkCatalogue();
    EXPECT_FALSE(AcmDriverDetails(99));
    EXPECT_FALSE(AcmFormatTagDetails(1, 99));
    EXPECT_FALSE(AcmFormatDetails(1, kWaveFormatPcm, 9999));
    // Each driver answers only for its own tags. Driver 1 lists PCM formats, yet it has no u-law
    // format even at index 0.
    EXPECT_FALSE(AcmFormatDetails(1, kWaveFormatMulaw, 0)) << "u-law is another driver's";
}

// Each WithoutElement lasts only for its block. Without mulawenc, only u-law disappears, while
// A-law in the same driver stays. Without adpcmenc, the whole IMA ADPCM driver goes. Without
// audioconvert, enumeration fails and calls the callback not once.
TEST(CodecCatalogue, LeavesOutWhatTheElementsPresentCannotMake) {
    {
        WithoutElement noMulaw("mulawenc");
        const std::vector<Listed> listed = WalkCatalogue();
        EXPECT_FALSE(Offers(listed, kWaveFormatMulaw));
        EXPECT_TRUE(Offers(listed, kWaveFormatAlaw));
    }
    {
        WithoutElement noAdpcm("adpcmenc");
        std::vector<std::string> drivers;
        const std::vector<Listed> listed = WalkCatalogue(&drivers);
        EXPECT_FALSE(Offers(listed, kWaveFormatImaAdpcm));
        EXPECT_EQ(drivers, (std::vector<std::string>{"GStreamer PCM", "GStreamer G.711"}));
    }
    {
        WithoutElement noConverter("audioconvert");
        int drivers = 0;
        EXPECT_FALSE(AcmDriverEnum([&](int32_t, uint32_t) { return ++drivers, true; }));
        EXPECT_EQ(drivers, 0);
    }
    EXPECT_TRUE(Offers(WalkCatalogue(), kWaveFormatMulaw)) << "the elements are back";
}

TEST(CaptureChainFor, BuildsTheChainOrTellsWhyNot) {
    struct Case {
        WaveFormat format;
        // A null rawCaps marks a case that must yield no chain and a non-empty reason. The refused
        // cases break one rule each, as their trailing notes say.
        const char* rawCaps;  // null: no chain
        const char* encoder;
    };
    const Case cases[] = {
        {{kWaveFormatPcm, 2, 44100, 176400, 4, 16, ""},
         "audio/x-raw,format=S16LE,layout=interleaved,rate=44100,channels=2",
         ""},
        {{kWaveFormatPcm, 1, 8000, 8000, 1, 8, ""},
         "audio/x-raw,format=U8,layout=interleaved,rate=8000,channels=1",
         ""},
        {{kWaveFormatMulaw, 1, 11025, 11025, 1, 8, ""},
         "audio/x-raw,format=S16LE,layout=interleaved,rate=11025,channels=1",
         "mulawenc"},
        {{kWaveFormatImaAdpcm, 1, 22050, 11100, 512, 4, std::string("\xF9\x03", 2)},
         "audio/x-raw,format=S16LE,layout=interleaved,rate=22050,channels=1",
         "adpcmenc layout=dvi blockalign=512"},
        {{kWaveFormatPcm, 2, 44100, 176400, 3, 16, ""}, nullptr, ""},           // block alignment
        {{kWaveFormatPcm, 3, 44100, 264600, 6, 16, ""}, nullptr, ""},           // three channels
        {{kWaveFormatPcm, 1, 44100, 44100, 1, 12, ""}, nullptr, ""},            // 12 bits
        {{kWaveFormatPcm, 1, 0, 0, 2, 16, ""}, nullptr, ""},                    // no rate
        {{kWaveFormatMulaw, 1, 8000, 16000, 2, 16, ""}, nullptr, ""},           // 16-bit u-law
        {{0x0055, 2, 44100, 16000, 1, 0, std::string(12, '\0')}, nullptr, ""},  // MP3
        {{kWaveFormatImaAdpcm, 1, 22050, 11100, 512, 4, std::string("\x00\x01", 2)},
         nullptr,
         ""},  // samples per block
        {{kWaveFormatImaAdpcm, 1, 22050, 11100, 512, 4, ""}, nullptr, ""},
    };
    for (const Case& c : cases) {
        std::string reason;
        const std::optional<CaptureChain> chain = CaptureChainFor(c.format, &reason);
        // The record's bytes serve as the case's label in failure messages, since the cases have
        // no names.
        const std::string label = c.format.Bytes();
        if (c.rawCaps == nullptr) {
            EXPECT_FALSE(chain) << testing::PrintToString(label);
            EXPECT_FALSE(reason.empty()) << testing::PrintToString(label);
            continue;
        }
        ASSERT_TRUE(chain) << reason;
        // Plain PCM needs no encoder, and its caps repeat the format: U8 for 8 bits, S16LE for 16.
        // u-law and IMA ADPCM are fed S16LE, and the ADPCM encoder is given the format's block
        // alignment.
        EXPECT_EQ(chain->rawCaps, c.rawCaps);
        EXPECT_EQ(chain->encoder, c.encoder);
    }
}
