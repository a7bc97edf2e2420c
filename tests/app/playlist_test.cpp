#include "app/playlist.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fields.h"
#include "tests/testing.h"

namespace {

namespace fs = std::filesystem;

// Creates the files (and their folders) named relative to the test folder.
void CreateFiles(const TempDir& dir, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        const fs::path path = dir / name;
        fs::create_directories(path.parent_path());
        Put(path.string(), "data");
    }
}

std::vector<std::string> Scan(const TempDir& dir, std::string_view mask) {
    std::vector<std::string> entries;
    size_t leftOut = 0;
    ScanDirectory(dir.path(), mask, entries, kMaxPlaylistEntries, leftOut);
    EXPECT_EQ(leftOut, 0u);
    return entries;
}

// The entries relative to the test folder, sorted, since the file system
// chooses the order.
std::vector<std::string> Relative(const TempDir& dir, std::vector<std::string> entries) {
    for (std::string& entry : entries) {
        EXPECT_EQ(entry.compare(0, dir.path().size(), dir.path()), 0) << entry;
        entry.erase(0, dir.path().size());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

}  // namespace

TEST(ScanDirectory, TakesOnlyExtensionsWrittenOutInTheMediaLists) {
    TempDir dir;
    CreateFiles(dir,
                {"a.MP3", "b.mid", "c.wmv", "d.Ogg", "e", "f.mp3.txt", "g.mpeg", "h.", "i.ra"});
    EXPECT_EQ(Relative(dir, Scan(dir, "*.*")),
              (std::vector<std::string>{"a.MP3", "d.Ogg", "g.mpeg", "i.ra"}));
}

TEST(ScanDirectory, TakesTheFormatsOfToday) {
    TempDir dir;
    const std::vector<std::string> media = {
        "a.flac", "b.opus", "c.oga", "d.M4A",  "e.aac", "f.wv",  "g.ape", "h.mka", "i.aiff",
        "j.mkv",  "k.mp4",  "l.m4v", "m.WebM", "n.mov", "o.avi", "p.mpg", "q.ts",  "r.ogg"};
    std::vector<std::string> all = media;
    all.insert(all.end(), {"cover.jpg", "notes.txt", "s.aif", "t.aifc", "u.midi", "v.m4b"});
    CreateFiles(dir, all);
    EXPECT_EQ(Relative(dir, Scan(dir, "*.*")), media);
}

TEST(ScanDirectory, WalksNestedAndHiddenFoldersDepthFirst) {
    TempDir dir;
    CreateFiles(dir, {"x.mp3", "notes.txt", "sub/y.mp3", "sub/v.ogg", "sub/deeper/z.MP3",
                      "sub/deeper/w.mp3", ".hidden.mp3", ".hiddendir/u.mp3", "other/t.mp3"});
    const std::vector<std::string> entries = Scan(dir, "*.mp3");
    EXPECT_EQ(
        Relative(dir, entries),
        (std::vector<std::string>{".hidden.mp3", ".hiddendir/u.mp3", "other/t.mp3",
                                  "sub/deeper/w.mp3", "sub/deeper/z.MP3", "sub/y.mp3", "x.mp3"}));
    // Depth first: everything below a folder comes in one run.
    for (const std::string folder : {"sub/", "sub/deeper/", ".hiddendir/", "other/"}) {
        const std::string prefix = dir.path() + folder;
        auto inside = [&](const std::string& entry) { return entry.starts_with(prefix); };
        const auto first = std::find_if(entries.begin(), entries.end(), inside);
        const auto afterRun = std::find_if_not(first, entries.end(), inside);
        EXPECT_EQ(std::find_if(afterRun, entries.end(), inside), entries.end()) << folder;
    }
}

TEST(ScanDirectory, StopsAtTheLimitAndCountsTheRest) {
    TempDir dir;
    CreateFiles(dir, {"1.mp3", "2.mp3", "sub/3.mp3", "sub/4.mp3", "5.wav", "6.txt"});
    // The limit counts the entries already in the list.
    std::vector<std::string> entries = {"/earlier.mp3"};
    size_t leftOut = 0;
    ScanDirectory(dir.path(), "*.*", entries, 3, leftOut);
    EXPECT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], "/earlier.mp3");
    EXPECT_EQ(leftOut, 3u);
}

TEST(ScanDirectory, MissingFolderAddsNothing) {
    TempDir dir;
    std::vector<std::string> entries = {"/kept.mp3"};
    size_t leftOut = 0;
    ScanDirectory(dir / "missing/", "*.*", entries, kMaxPlaylistEntries, leftOut);
    EXPECT_EQ(entries, std::vector<std::string>{"/kept.mp3"});
    EXPECT_EQ(leftOut, 0u);
}

TEST(ScanDirectory, FollowsLinksToFilesButNotToFolders) {
    TempDir dir;
    CreateFiles(dir, {"sub/song.mp3", "elsewhere/far.mp3"});
    fs::create_directory_symlink(dir.path(), dir / "sub/loop");  // back to the top
    fs::create_directory_symlink(dir / "elsewhere", dir / "sub/across");
    fs::create_symlink(dir / "sub/song.mp3", dir / "link.mp3");
    fs::create_symlink(dir / "gone.mp3", dir / "broken.mp3");
    EXPECT_EQ(Relative(dir, Scan(dir, "*.*")),
              (std::vector<std::string>{"elsewhere/far.mp3", "link.mp3", "sub/song.mp3"}));
}

TEST(ScanDirectory, TakesRegularFilesOnly) {
    // A FIFO would hold the player up when opened, waiting for a writer.
    TempDir dir;
    CreateFiles(dir, {"good.mp3", "sub/also.wav"});
    ASSERT_EQ(::mkfifo((dir / "fifo.mp3").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "sub/fifo.wav").c_str(), 0600), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = dir / "socket.ogg";
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    fs::create_symlink("/dev/zero", dir / "zero.mp3");
    fs::create_symlink(dir / "fifo.mp3", dir / "tofifo.mp3");
    fs::create_symlink(dir / "loop2.mp3", dir / "loop1.mp3");
    fs::create_symlink(dir / "loop1.mp3", dir / "loop2.mp3");
    fs::create_symlink(dir / "good.mp3", dir / "link.mp3");
    EXPECT_EQ(Relative(dir, Scan(dir, "*.*")),
              (std::vector<std::string>{"good.mp3", "link.mp3", "sub/also.wav"}));
    ::close(sock);
}

TEST(SortPlaylist, OrdersBytesWithLettersRegardlessOfCase) {
    // '_' lies between the capitals and the small letters, so a case-blind order
    // differs from the plain byte order; bytes above 127 come after the letters.
    // Entries equal but for case keep their order.
    std::vector<std::string> entries = {"/m/Zeta.mp3",
                                        "/m/_intro.mp3",
                                        "/m/\u00c9cole.mp3",
                                        "/m/beta.mp3",
                                        "/m/alpha.mp3",
                                        "/m/Beta.mp3",
                                        "/m/a",
                                        "/m/",
                                        "/music/Artist/Album/02.mp3",
                                        "/MUSIC/artist/album/01.mp3",
                                        "/music/Artist/Album/1.mp3"};
    SortPlaylist(entries);
    EXPECT_EQ(entries,
              (std::vector<std::string>{
                  "/m/", "/m/_intro.mp3", "/m/a", "/m/alpha.mp3", "/m/beta.mp3", "/m/Beta.mp3",
                  "/m/Zeta.mp3", "/m/\u00c9cole.mp3", "/MUSIC/artist/album/01.mp3",
                  "/music/Artist/Album/02.mp3", "/music/Artist/Album/1.mp3"}));
}

TEST(SortPlaylist, AgreesWithAStableSortOnLowerCasedPaths) {
    std::vector<std::string> entries;
    uint32_t state = 7;
    auto next = [&state] { return state = state * 1103515245u + 12345u; };
    const std::string letters = "aAbBzZ_~./ 09";
    for (int i = 0; i < 3000; ++i) {
        std::string path = "/home/user/Music/";
        const size_t length = next() % 20;
        for (size_t j = 0; j < length; ++j) {
            path += letters[next() % letters.size()];
        }
        entries.push_back(path);
    }
    std::vector<std::string> expected = entries;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return LowerText(a) < LowerText(b); });
    SortPlaylist(entries);
    EXPECT_EQ(entries, expected);
}

TEST(PickEntry, WrapsTheOrderPositionAndRecordsIt) {
    const std::vector<int32_t> playOrder = {40, 41, 42, 43, 44};
    struct Case {
        int32_t orderPos;
        int32_t wrapped;
    };
    for (const Case& c :
         {Case{-1, 4}, Case{5, 0}, Case{9, 0}, Case{0, 0}, Case{2, 2}, Case{4, 4}}) {
        int32_t orderPos = c.orderPos;
        int32_t started = -7;
        EXPECT_EQ(PickEntry(orderPos, started, playOrder, 5), 40 + c.wrapped) << c.orderPos;
        EXPECT_EQ(orderPos, c.wrapped) << c.orderPos;
        EXPECT_EQ(started, c.wrapped) << c.orderPos;
    }
}
