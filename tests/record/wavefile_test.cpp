/*
 * Tests how a WAV format record is parsed from comma-separated text and how the initial file a
 * recording starts from is written. TextToWaveFormat fills the record's numeric members and its
 * extra bytes, and WriteInitialWaveFile writes a RIFF header, a format chunk and a data chunk.
 * ReadWaveFileLayout reads the format back. Expected bytes are built with Le, so each header field
 * can be checked at its offset.
 */
#include "record/wavefile.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/riff.h"
#include "tests/testing.h"

namespace {

// Little-endian bytes of the low `size` bytes of value, lowest byte first; for example, Le(298, 4)
// gives 0x2A, 0x01, 0, 0.
std::string Le(uint32_t value, int size) {
    std::string bytes;
    for (int i = 0; i < size; ++i) {
        bytes.push_back(static_cast<char>(value >> (8 * i)));
    }
    return bytes;
}

}  // namespace

TEST(TextToWaveFormat, FillsEachMemberCutToItsWidth) {
    struct Case {
        const char* text;
        WaveFormat record;
    };
    // The cases cover these rules. A surplus field is ignored. The seventh field counts the extra
    // bytes and the eighth gives their little-endian value cut to that count, so 505 gives 0xF9,
    // 0x01. Missing or non-numeric fields give 0. Numbers are cut to their member's width, so
    // 65537 in a 16-bit member becomes 1 and -1 becomes 65535. Spaces around numbers are allowed.
    const Case cases[] = {
        {"7,1,11025,11025,1,8,0", {7, 1, 11025, 11025, 1, 8, ""}},
        {"1,2,44100,176400,4,16,0,99", {1, 2, 44100, 176400, 4, 16, ""}},  // surplus field
        {"17,1,11025,5588,256,4,2,505", {17, 1, 11025, 5588, 256, 4, std::string("\xF9\x01", 2)}},
        {"1,2,3,4,5,6,2,512", {1, 2, 3, 4, 5, 6, std::string("\x00\x02", 2)}},
        {"1,2,3,4,5,6,3,1", {1, 2, 3, 4, 5, 6, std::string("\x01\x00\x00", 3)}},
        {"1,2,3,4,5,6,4,258", {1, 2, 3, 4, 5, 6, std::string("\x02\x01\x00\x00", 4)}},
        {"1,2", {1, 2, 0, 0, 0, 0, ""}},
        {"", {}},
        {"1,,x,4,5.5,6", {1, 0, 0, 4, 0, 6, ""}},
        {"65537,-1,4294967297,4294967295,1,8,0", {1, 65535, 1, 4294967295u, 1, 8, ""}},
        {" 6 , 2 ,8000,16000,2,8,0", {6, 2, 8000, 16000, 2, 8, ""}},
    };
    for (const Case& c : cases) {
        WaveFormat record;
        // Filling extra first shows that parsing replaces the record's extra bytes even when the
        // text has none.
        record.extra = "left over";
        TextToWaveFormat(c.text, record);
        EXPECT_EQ(record, c.record) << c.text;
    }
}

TEST(WriteInitialWaveFile, DefaultFormatGivesThe306ByteFile) {
    TempDir dir;
    const std::string name = dir / "take.wav";
    Put(name, std::string(1000, 'x'));  // an older file is replaced
    WaveFormat record;
    TextToWaveFormat(kDefaultWaveFormatText, record);
    ASSERT_TRUE(WriteInitialWaveFile(name, record));
    // The RIFF size 298 is the file's 306 bytes minus the 8-byte RIFF header: 12 bytes of header,
    // 8 + 18 for the format chunk and 8 + 260 zero bytes for the data chunk.
    const std::string expected = "RIFF" + Le(298, 4) + "WAVE" + "fmt " + Le(18, 4) + Le(7, 2) +
                                 Le(1, 2) + Le(11025, 4) + Le(11025, 4) + Le(1, 2) + Le(8, 2) +
                                 Le(0, 2) + "data" + Le(260, 4) + std::string(260, '\0');
    ASSERT_EQ(expected.size(), 306u);
    EXPECT_EQ(Slurp(name), expected);
}

TEST(WriteInitialWaveFile, ExtraBytesLengthenTheFormatChunkAndAnOddOneIsPadded) {
    struct Case {
        const char* text;
        uint32_t formatSize;
        std::string formatEnd;  // the last bytes of the format chunk's data
        size_t dataAt;
    };
    // With 2 extra bytes the format chunk is 20 bytes long, so data starts at 12 + 8 + 20 = 40.
    // With 3 it is 21 bytes, plus a pad byte, so data starts at 42. The second case's expected end
    // shows the extra count 3 followed by its bytes.
    const Case cases[] = {
        {"1,1,8000,8000,1,8,2,512", 20, std::string("\x00\x02", 2), 40},
        {"1,1,8000,8000,1,8,3,1", 21, std::string("\x03\x00\x01\x00\x00", 5), 42},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string name = dir / "extra.wav";
        WaveFormat record;
        TextToWaveFormat(c.text, record);
        ASSERT_TRUE(WriteInitialWaveFile(name, record)) << c.text;
        const std::string bytes = Slurp(name);
        ASSERT_EQ(bytes.size(), c.dataAt + 8 + 260) << c.text;
        // The RIFF size must match the real file length, including any pad byte.
        EXPECT_EQ(bytes.substr(4, 4), Le(static_cast<uint32_t>(bytes.size() - 8), 4)) << c.text;
        EXPECT_EQ(bytes.substr(16, 4), Le(c.formatSize, 4)) << c.text;
        EXPECT_EQ(bytes.substr(20 + c.formatSize - c.formatEnd.size(), c.formatEnd.size()),
                  c.formatEnd)
            << c.text;
        if (c.formatSize % 2 != 0) {
            EXPECT_EQ(bytes[20 + c.formatSize], '\0') << c.text << ": pad byte";
        }
        EXPECT_EQ(bytes.substr(c.dataAt, 8), "data" + Le(260, 4)) << c.text;
        // What the recorder reads back is the record as written.
        const std::optional<WaveFileLayout> layout = ReadWaveFileLayout(name);
        ASSERT_TRUE(layout) << c.text;
        EXPECT_EQ(layout->format, record.Bytes()) << c.text;
    }
}

TEST(WriteInitialWaveFile, FailsWhereTheFileCannotBeCreated) {
    TempDir dir;
    WaveFormat record;
    TextToWaveFormat(kDefaultWaveFormatText, record);
    EXPECT_FALSE(WriteInitialWaveFile(dir / "no/such/folder.wav", record));
    // On Linux, /dev/full can be opened but every write to it fails, so this covers a failed write
    // as well as a missing folder.
    EXPECT_FALSE(WriteInitialWaveFile("/dev/full", record));
}
