#include "app/playlistfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/files.h"
#include "tests/testing.h"

namespace {

constexpr size_t kNoLimit = 1000;

}  // namespace

TEST(PlaylistHeader, IsTwoTenDigitLines) {
    struct Case {
        int32_t orderPos;
        int32_t position;
        const char* header;
    };
    for (const Case& c :
         {Case{5, 750, "0000000005\r\n0000000750\r\n"}, Case{0, -1, "0000000000\r\n-000000001\r\n"},
          Case{499999, 2147483647, "0000499999\r\n2147483647\r\n"}}) {
        const std::string header = PlaylistHeader(c.orderPos, c.position);
        EXPECT_EQ(header, c.header);
        EXPECT_EQ(header.size(), kPlaylistHeaderBytes);
    }
}

TEST(PlaylistFileText, WritesTheEntriesInPlayOrder) {
    const std::vector<std::string> playlist = {"/a.mp3", "/b.mp3", "/c.mp3"};
    const std::string expected = PlaylistHeader(1, 2000) + "/c.mp3\r\n/a.mp3\r\n/b.mp3\r\n";
    EXPECT_EQ(PlaylistFileText(playlist, {2, 0, 1}, 1, 2000), expected);
    // A play order array longer than the playlist: only its first positions count.
    EXPECT_EQ(PlaylistFileText(playlist, {2, 0, 1, 0, 0, 0}, 1, 2000), expected);
    EXPECT_EQ(PlaylistFileText({}, {}, 0, -1), PlaylistHeader(0, -1));
}

TEST(ParsePlaylistFile, ReadsBackWhatWasWritten) {
    const std::vector<std::string> playlist = {"/m/one.mp3", "/m/two.ogg", "/m/three.wav",
                                               "/m/four five.mp3"};
    struct Case {
        std::vector<int32_t> order;
        int32_t orderPos;
        int32_t position;
    };
    for (const Case& c :
         {Case{{0, 1, 2, 3}, 0, -1}, Case{{3, 1, 0, 2}, 2, 123456}, Case{{2, 3, 1, 0}, -1, 0}}) {
        const PlaylistFileContent content = ParsePlaylistFile(
            PlaylistFileText(playlist, c.order, c.orderPos, c.position), kNoLimit);
        std::vector<std::string> inPlayOrder;
        for (const int32_t index : c.order) {
            inPlayOrder.push_back(playlist[static_cast<size_t>(index)]);
        }
        EXPECT_EQ(content.entries, inPlayOrder);
        EXPECT_EQ(content.orderPos, c.orderPos);
        EXPECT_EQ(content.resumePosition, c.position);
        EXPECT_EQ(content.leftOut, 0u);
    }
}

TEST(ParsePlaylistFile, NameWithALineBreakStaysOneEntry) {
    const std::vector<std::string> playlist = {
        "/m/plain.mp3", "/m/two\nlines.mp3", "/m/cr\rhere.mp3",     "/m/both\r\n.mp3",
        "/m/100%.mp3",  "/m/%0A and\n%.mp3", "file://looks so.mp3", "/m/tab\there.mp3"};
    const std::string text = PlaylistFileText(playlist, {0, 1, 2, 3, 4, 5, 6, 7}, 5, 1500);
    const PlaylistFileContent content = ParsePlaylistFile(text, kNoLimit);
    EXPECT_EQ(content.entries, playlist);
    EXPECT_EQ(content.orderPos, 5);
    EXPECT_EQ(content.resumePosition, 1500);

    // Only the names that need it are encoded; every other line is the plain path.
    const std::vector<std::string> lines = SplitLines(text);
    ASSERT_EQ(lines.size(), playlist.size() + 2);
    const std::vector<std::string> expected = {"/m/plain.mp3\r",
                                               "file:///m/two%0Alines.mp3\r",
                                               "file:///m/cr%0Dhere.mp3\r",
                                               "file:///m/both%0D%0A.mp3\r",
                                               "/m/100%.mp3\r",
                                               "file:///m/%250A and%0A%25.mp3\r",
                                               "file://file://looks so.mp3\r",
                                               "/m/tab\there.mp3\r"};
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), expected);

    // Encoded lines written elsewhere: any %XX is decoded, a lone '%' stays.
    EXPECT_EQ(
        ParsePlaylistFile("file:///a%20b%2F.mp3\r\nfile:///c%zz%4\r\nfile:///d%\r\n", 9).entries,
        (std::vector<std::string>{"/a b/.mp3", "/c%zz%4", "/d%"}));
}

TEST(ParsePlaylistFile, WhatAnEncodedLineHoldsIsSavedSoThatItLoadsTheSame) {
    // "%00" puts a zero byte into a name, which a plain line would end at; a
    // bare "file://" names nothing and would come back as no entry at all.
    const PlaylistFileContent content = ParsePlaylistFile(
        "file:///m/zero%00byte.mp3\r\nfile://\r\n/m/next.mp3\r\nfile://%00\r\n", kNoLimit);
    const std::vector<std::string> expected = {std::string("/m/zero\0byte.mp3", 16),
                                               "/m/next.mp3", std::string(1, '\0')};
    EXPECT_EQ(content.entries, expected);
    const std::string saved = PlaylistFileText(content.entries, {0, 1, 2}, 1, 0);
    EXPECT_EQ(ParsePlaylistFile(saved, kNoLimit).entries, expected);
}

TEST(ParsePlaylistFile, TellsAHeaderFromAListWithout) {
    struct Case {
        const char* text;
        std::vector<std::string> entries;
        int32_t orderPos;
        int32_t resumePosition;
    };
    const Case cases[] = {
        {"", {}, 0, -1},
        {"\r\n\r\n", {}, 0, -1},
        {"/x.mp3\r\n/y.mp3\r\n", {"/x.mp3", "/y.mp3"}, 0, -1},
        {"0000000005\r\n0000000750\r\n", {}, 5, 750},
        {"  -3\r\n+7\r\n/z.mp3", {"/z.mp3"}, -3, 7},
        {"12\r\n/y.mp3\r\n", {"12", "/y.mp3"}, 0, -1},
        {"/y.mp3\r\n12\r\n", {"/y.mp3", "12"}, 0, -1},
        {"12", {"12"}, 0, -1},
        {"5x\r\n6\r\n/a", {"5x", "6", "/a"}, 0, -1},
        {"5 \r\n6\r\n/a", {"5 ", "6", "/a"}, 0, -1},
        {"-\r\n6\r\n/a", {"-", "6", "/a"}, 0, -1},
        {"99999999999\r\n6\r\n/a", {"99999999999", "6", "/a"}, 0, -1},
        // Line ends of other systems, and blank lines, which are skipped.
        {"4\n9\n/a\n\n/b\n", {"/a", "/b"}, 4, 9},
        {"4\r9\r/a\r\r/b", {"/a", "/b"}, 4, 9},
        {"\r\n4\n\r\n9\r/a\r\n", {"/a"}, 4, 9},
        {"/a\r/b\n/c\r\n", {"/a", "/b", "/c"}, 0, -1},
    };
    for (const Case& c : cases) {
        const PlaylistFileContent content = ParsePlaylistFile(c.text, kNoLimit);
        EXPECT_EQ(content.entries, c.entries) << c.text;
        EXPECT_EQ(content.orderPos, c.orderPos) << c.text;
        EXPECT_EQ(content.resumePosition, c.resumePosition) << c.text;
    }
}

TEST(ParsePlaylistFile, TakesAtMostTheLimitAndCountsTheRest) {
    struct Case {
        const char* text;
        size_t limit;
        std::vector<std::string> entries;
        size_t leftOut;
    };
    const Case cases[] = {
        {"1\r\n2\r\n/a\r\n/b\r\n/c\r\n/d\r\n/e\r\n", 2, {"/a", "/b"}, 3},
        {"/a\r\n/b\r\n/c\r\n", 1, {"/a"}, 2},
        {"/a\r\n/b\r\n", 0, {}, 2},
        {"/a\r\n/b\r\n", 2, {"/a", "/b"}, 0},
    };
    for (const Case& c : cases) {
        const PlaylistFileContent content = ParsePlaylistFile(c.text, c.limit);
        EXPECT_EQ(content.entries, c.entries) << c.text << " limit " << c.limit;
        EXPECT_EQ(content.leftOut, c.leftOut) << c.text << " limit " << c.limit;
    }
}

TEST(RewritePlaylistHeader, ReplacesOnlyTheHeaderOfAnExistingFile) {
    TempDir dir;
    const std::string path = dir / "list.CPLY";
    const std::string original =
        PlaylistFileText({"/a.mp3", "/b.mp3"}, {1, 0}, 0, -1) + "/tail without line end";
    ASSERT_TRUE(WriteWholeFile(path, original));
    ASSERT_EQ(RewritePlaylistHeader(path, 1, 98765), HeaderRewrite::Rewritten);
    EXPECT_EQ(ReadWholeFile(path),
              PlaylistHeader(1, 98765) + original.substr(kPlaylistHeaderBytes));

    EXPECT_EQ(RewritePlaylistHeader(dir / "missing.CPLY", 1, 2), HeaderRewrite::Failed);
    EXPECT_FALSE(FileExistsCheck(dir / "missing.CPLY"));
}

TEST(RewritePlaylistHeader, LeavesAFileWithoutA24ByteHeaderAsItWas) {
    // Each of these loads; writing 24 bytes over its start would eat into its entries.
    const char* const lists[] = {
        "/music/first song.mp3\r\n/music/second.mp3\r\n",
        "5\r\n750\r\n/music/a.mp3\r\n",
        "0000000005\n0000000750\n/music/a.mp3\n",
        "0000000005\r\n/music/a.mp3\r\n",
        "/short\r\n",
        "",
    };
    TempDir dir;
    const std::string path = dir / "list.CPLY";
    for (const std::string list : lists) {
        Put(path, list);
        EXPECT_EQ(RewritePlaylistHeader(path, 3, 4000), HeaderRewrite::NoHeader) << list;
        EXPECT_EQ(Slurp(path), list);
    }
    // A FIFO is not read (that would wait for a writer) and not written.
    const std::string fifo = dir / "fifo.CPLY";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(RewritePlaylistHeader(fifo, 3, 4000), HeaderRewrite::Failed);
}

TEST(StartsWithPlaylistHeader, TakesTwoTenCharacterNumbersWithCrLf) {
    struct Case {
        const char* text;
        bool header;
    };
    for (const Case& c :
         {Case{"0000000005\r\n0000000750\r\n", true},
          Case{"-000000001\r\n        12\r\n/a.mp3\r\n", true},
          Case{"0000000005\r\n0000000750\r", false}, Case{"000000005\r\n0000000750\r\n/", false},
          Case{"0000000005\r\n000000075x\r\n", false},
          Case{"/music/some long name.mp3\r\n", false}}) {
        EXPECT_EQ(StartsWithPlaylistHeader(c.text), c.header) << c.text;
    }
}
