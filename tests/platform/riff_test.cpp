/*
 * Checks the RIFF helpers by building by hand the bytes each file should hold and comparing them
 * with what RiffWriter writes or what the readers find. Le32, Chunk and Riff compose the expected
 * bytes from the inside out, so a file is stated as nested calls. Each test works in its own
 * TempDir, and the table tests put each case's bytes under one file name before reading it.
 */
#include "platform/riff.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "tests/testing.h"

namespace {

// Lowest byte first: each pass shifts the next eight bits down and the char cast keeps only the
// low byte, so Le32(4) gives the bytes 4, 0, 0, 0.
std::string Le32(uint32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<char>(value >> (8 * i)));
    }
    return bytes;
}

// The size field counts the data only; an odd size gets one zero pad byte, so "abc" under "one "
// takes 4 + 4 + 3 + 1 = 12 bytes.
std::string Chunk(const std::string& id, const std::string& data) {
    std::string chunk = id + Le32(static_cast<uint32_t>(data.size())) + data;
    if (data.size() % 2 != 0) {
        chunk.push_back('\0');
    }
    return chunk;
}

// The size counts the four-byte form type and the chunks, not the eight bytes of the RIFF header
// itself.
std::string Riff(const std::string& formType, const std::string& chunks) {
    return "RIFF" + Le32(static_cast<uint32_t>(4 + chunks.size())) + formType + chunks;
}

}  // namespace

// A short code is filled with blanks, and a long one keeps only its first four characters.
TEST(StringToFourCC, PadsShortCodesWithBlanks) {
    EXPECT_EQ(StringToFourCC("fmt"), StringToFourCC("fmt "));
    EXPECT_EQ(StringToFourCC("RIFF"), 0x46464952u);
    EXPECT_EQ(StringToFourCC("WAVEFORM"), StringToFourCC("WAVE"));
}

TEST(RiffWriter, NestsChunksAndFillsInTheirSizesAndPadBytes) {
    TempDir dir;
    const std::string name = dir / "nested.riff";
    RiffWriter writer;
    ASSERT_TRUE(writer.Create(name));
    EXPECT_TRUE(writer.CreateForm(StringToFourCC("RIFF"), StringToFourCC("TEST")));
    EXPECT_TRUE(writer.CreateChunk(StringToFourCC("one"), 99));  // declared wrongly
    EXPECT_TRUE(writer.Write("abc"));
    // The count follows the bytes written, not the 99 declared, and the expected file holds 3 as
    // well, so the real size is what reaches the header.
    EXPECT_EQ(writer.ChunkDataSize(), 3);
    EXPECT_TRUE(writer.Ascend());
    EXPECT_TRUE(writer.CreateForm(StringToFourCC("LIST"), StringToFourCC("INFO")));
    EXPECT_TRUE(writer.CreateChunk(StringToFourCC("two"), 4));  // declared rightly
    EXPECT_TRUE(writer.Write("wxyz"));
    EXPECT_TRUE(writer.Ascend());
    EXPECT_TRUE(writer.CreateChunk(StringToFourCC("none"), 0));
    EXPECT_TRUE(writer.Ascend());
    EXPECT_TRUE(writer.Ascend());
    EXPECT_TRUE(writer.Ascend());
    // Five were opened (the RIFF form, one, the LIST form, two and none) and five closed, so a
    // sixth Ascend has nothing to close.
    EXPECT_FALSE(writer.Ascend()) << "no chunk is open";
    EXPECT_TRUE(writer.Close(true));
    const std::string expected =
        Riff("TEST", Chunk("one ", "abc") +
                         Chunk("LIST", "INFO" + Chunk("two ", "wxyz") + Chunk("none", "")));
    EXPECT_EQ(Slurp(name), expected);
}

TEST(RiffWriter, CheckpointLeavesAWholeFileAndWritingGoesOn) {
    TempDir dir;
    const std::string name = dir / "growing.wav";
    const std::string format = std::string("\x01\x00\x01\x00", 4) + Le32(8000) + Le32(16000) +
                               std::string("\x02\x00\x10\x00", 4);
    RiffWriter writer;
    ASSERT_TRUE(writer.Create(name));
    writer.CreateForm(StringToFourCC("RIFF"), StringToFourCC("WAVE"));
    writer.CreateChunk(StringToFourCC("fmt "), 16);
    writer.Write(format);
    writer.Ascend();
    writer.CreateChunk(StringToFourCC("data"), 0);
    writer.Write(std::string(1000, 'a'));
    // The data chunk was declared empty yet holds 1000 bytes; after the checkpoint the file must
    // already carry the right sizes, and the writing after it must still land in the same chunk.
    ASSERT_TRUE(writer.Checkpoint());
    EXPECT_EQ(Slurp(name), Riff("WAVE", Chunk("fmt ", format) + Chunk("data", std::string(1000, 'a'))));
    writer.Write(std::string(500, 'b'));
    writer.Ascend();
    writer.Ascend();
    ASSERT_TRUE(writer.Close());
    EXPECT_EQ(Slurp(name), Riff("WAVE", Chunk("fmt ", format) +
                                            Chunk("data", std::string(1000, 'a') + std::string(500, 'b'))));
}

TEST(RepairWaveFileSizes, GivesTheDataChunkWhatTheFileHolds) {
    TempDir dir;
    const std::string format = std::string("\x01\x00\x02\x00", 4) + Le32(8000) + Le32(32000) +
                               std::string("\x04\x00\x10\x00", 4);
    // RIFF and data sizes left at 4 and 0, as in a file whose writer stopped before filling them
    // in.
    const std::string header = "RIFF" + Le32(4) + "WAVE" + Chunk("fmt ", format) + "data" + Le32(0);
    struct Case {
        const char* what;
        std::string bytes;
        std::optional<uint32_t> sound;
    };
    // The 4003 bytes after the header come out as 4000, and the check below shows the file cut to
    // match; the stale size 8 of the second case grows to the 16 bytes after its data header.
    const Case cases[] = {
        {"sizes never written", header + std::string(4003, 's'), 4000},
        {"sizes of an earlier checkpoint", Riff("WAVE", Chunk("fmt ", format) + Chunk("data", std::string(8, 's'))) +
                                               std::string(8, 't'), 16},
        {"no sound yet", header, 0},
        {"no WAV file", std::string(100, 'x'), std::nullopt},
        {"no data chunk", Riff("WAVE", Chunk("fmt ", format)), std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string name = dir / "left.wav";
        Put(name, c.bytes);
        EXPECT_EQ(RepairWaveFileSizes(name), c.sound) << c.what;
        // Only a repaired file is read back, and both its data size and its length must agree with
        // the sound reported.
        if (c.sound) {
            const std::optional<WaveFileLayout> layout = ReadWaveFileLayout(name);
            ASSERT_TRUE(layout) << c.what;
            EXPECT_EQ(layout->dataSize, *c.sound) << c.what;
            EXPECT_EQ(GetFileSize64(name), layout->dataOffset + *c.sound) << c.what;
        }
    }
}

TEST(RiffWriter, TellsOfAFailedWriteWhenClosing) {
    RiffWriter writer;
    // Opening /dev/full succeeds, but writing to it fails with ENOSPC.
    ASSERT_TRUE(writer.Create("/dev/full"));
    writer.CreateChunk(StringToFourCC("data"), 0);
    writer.Write(std::string(100000, 'x'));  // more than the buffer holds
    writer.Ascend();
    // Cleared so that the check below sees what Close left, not an earlier error.
    errno = 0;
    EXPECT_FALSE(writer.Close(true));
    EXPECT_EQ(errno, ENOSPC);

    TempDir dir;
    // After a failed Create no file is open, so Write fails too.
    EXPECT_FALSE(writer.Create(dir / "missing/folder.riff"));
    EXPECT_FALSE(writer.Write("x"));
}

TEST(ReadWaveFileLayout, FindsTheFormatAndTheSound) {
    const std::string format = "FORMAT-RECORD-18b!";
    const std::string fmt = Chunk("fmt ", format);
    struct Case {
        const char* what;
        std::string bytes;
        int64_t dataOffset;  // -1: no layout
        uint32_t dataSize;
        const char* reason;
    };
    const std::string info = Chunk("LIST", "INFOodd");  // odd size: padded
    // Offsets count 12 for the RIFF header and form type, 26 for the fmt chunk (8 of header and
    // the 18-byte record), 8 for the data header and 16 for each info chunk, whose 7 bytes take a
    // pad byte. A declared size of 1000 with only 3 bytes present gives 3.
    const Case cases[] = {
        {"plain", Riff("WAVE", fmt + Chunk("data", "12345")), 12 + 26 + 8, 5, ""},
        {"chunks between", Riff("WAVE", info + fmt + info + Chunk("data", "xy")),
         12 + 16 + 26 + 16 + 8, 2, ""},
        {"sound cut short", Riff("WAVE", fmt + "data" + Le32(1000) + "abc"), 12 + 26 + 8, 3, ""},
        {"not RIFF", "RIFX" + Le32(4) + "WAVE", -1, 0, "is not a WAV file"},
        {"not WAVE", Riff("AVI ", fmt), -1, 0, "is not a WAV file"},
        {"too short", "RIF", -1, 0, "is not a WAV file"},
        {"no data", Riff("WAVE", fmt), -1, 0, "has no data chunk"},
        {"no format", Riff("WAVE", Chunk("data", "ab")), -1, 0, "has no format chunk"},
        {"format past the end", Riff("WAVE", "fmt " + Le32(100) + "abc"), -1, 0,
         "has a damaged format chunk"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string name = dir / "sound.wav";
        Put(name, c.bytes);
        std::string reason;
        const std::optional<WaveFileLayout> layout = ReadWaveFileLayout(name, &reason);
        if (c.dataOffset < 0) {
            EXPECT_FALSE(layout) << c.what;
            // A reason is the file name, a blank, then what is wrong.
            EXPECT_EQ(reason, name + " " + c.reason) << c.what;
            continue;
        }
        ASSERT_TRUE(layout) << c.what << ": " << reason;
        EXPECT_EQ(layout->format, format) << c.what;
        EXPECT_EQ(layout->dataOffset, c.dataOffset) << c.what;
        EXPECT_EQ(layout->dataSize, c.dataSize) << c.what;
    }
    std::string reason;
    EXPECT_FALSE(ReadWaveFileLayout(dir / "missing.wav", &reason));
    EXPECT_EQ(reason, "Cannot open " + dir / "missing.wav");
}
