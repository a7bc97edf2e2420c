/*
 * Tests the seeded random source and what is built on it. StartRandomAt sets the generator state
 * shared by RandomDraw and ShuffleIntArray, so both repeat exactly after the same seed, and the
 * tests that check order or spread seed it first. ListFiles gives the names of matching files in a
 * folder as CR LF terminated lines, and SortedLines sorts them because the file system chooses
 * their order.
 */
#include "support/randomorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "tests/testing.h"

namespace {

// The CR LF terminated lines of a listing, sorted, since the file system
// chooses the order.
std::vector<std::string> SortedLines(const std::string& listing) {
    std::vector<std::string> lines;
    size_t from = 0;
    // Each piece before a CR LF is one line, and from then moves past the two-byte terminator.
    for (size_t end = listing.find("\r\n"); end != std::string::npos;
         end = listing.find("\r\n", from)) {
        lines.push_back(listing.substr(from, end - from));
        from = end + 2;
    }
    // from lands at the end only if every byte belonged to a terminated line; trailing text is
    // left over otherwise.
    EXPECT_EQ(from, listing.size()) << "listing does not end with CR LF: " << listing;
    std::sort(lines.begin(), lines.end());
    return lines;
}

}  // namespace

TEST(ShuffleIntArray, LeavesFewerThanTwoEntriesAlone) {
    // With a count of 0 the null pointer is never read.
    ShuffleIntArray(nullptr, 0);
    for (const int n : {-1, 0, 1}) {
        std::array<int32_t, 3> values = {7, 8, 9};
        ShuffleIntArray(values.data(), n);
        EXPECT_EQ(values, (std::array<int32_t, 3>{7, 8, 9})) << "n " << n;
    }
}

TEST(ShuffleIntArray, PermutesOnlyTheFirstNEntries) {
    StartRandomAt(2024);
    bool moved = false;
    for (int round = 0; round < 100; ++round) {
        std::array<int32_t, 8> values = {0, 1, 2, 3, 4, 50, 60, 70};
        ShuffleIntArray(values.data(), 5);
        EXPECT_EQ(values[5], 50);
        EXPECT_EQ(values[6], 60);
        EXPECT_EQ(values[7], 70);
        // Checking the last shuffled slot catches a shuffle that never swaps into the final
        // position.
        moved = moved || values[4] != 4;
        // Sorting the first five must give back 0 to 4, so nothing is lost or duplicated.
        std::sort(values.begin(), values.begin() + 5);
        EXPECT_EQ(values, (std::array<int32_t, 8>{0, 1, 2, 3, 4, 50, 60, 70}));
    }
    EXPECT_TRUE(moved) << "the last of the shuffled entries never moved";
}

TEST(ShuffleIntArray, MakesEveryOrderEquallyLikely) {
    StartRandomAt(12345);
    constexpr int kRounds = 24000;
    std::map<std::array<int32_t, 4>, int> counts;
    for (int round = 0; round < kRounds; ++round) {
        std::array<int32_t, 4> values = {0, 1, 2, 3};
        ShuffleIntArray(values.data(), 4);
        ++counts[values];
    }
    // All 4! = 24 orders of four values must appear.
    ASSERT_EQ(counts.size(), 24u);
    // Chi-square with 23 degrees of freedom; 50 is beyond its 99.9% point, while
    // a biased shuffle lands in the hundreds at this number of rounds.
    const double expected = kRounds / 24.0;
    double chiSquare = 0;
    for (const auto& [order, count] : counts) {
        chiSquare += (count - expected) * (count - expected) / expected;
    }
    EXPECT_LT(chiSquare, 50.0);
}

TEST(RandomDraw, StaysInRangeAndRepeatsFromTheSameStart) {
    StartRandomAt(7);
    std::vector<int32_t> first(10000);
    for (int32_t& draw : first) {
        draw = RandomDraw();
    }
    EXPECT_GE(*std::min_element(first.begin(), first.end()), 0);
    // The top of the range is reached too (all 31 bits are drawn).
    EXPECT_GE(*std::max_element(first.begin(), first.end()), 0x7f000000);

    StartRandomAt(7);
    for (const int32_t draw : first) {
        ASSERT_EQ(RandomDraw(), draw);
    }
    StartRandomAt(8);
    std::vector<int32_t> other(first.size());
    for (int32_t& draw : other) {
        draw = RandomDraw();
    }
    // A different seed gives a different sequence of draws.
    EXPECT_NE(other, first);

    std::vector<int32_t> once(20);
    std::iota(once.begin(), once.end(), 0);
    std::vector<int32_t> again = once;
    StartRandomAt(99);
    ShuffleIntArray(once.data(), static_cast<int>(once.size()));
    StartRandomAt(99);
    ShuffleIntArray(again.data(), static_cast<int>(again.size()));
    // The shuffle draws from the same generator, so the same seed gives the same order.
    EXPECT_EQ(once, again);
}

TEST(ListFiles, ListsMatchingFilesButNotFolders) {
    TempDir dir;
    Put(dir / "a.mp3", "data");
    Put(dir / "b.txt", "data");
    std::filesystem::create_directory(dir / "sub.mp3");
    Put(dir / "sub.mp3/c.mp3", "data");

    // The folder sub.mp3 matches the pattern but is skipped, and the file inside it is not listed;
    // the folder's trailing slash is optional and the pattern ignores case.
    EXPECT_EQ(ListFiles(dir.path(), "*.mp3"), "a.mp3\r\n");
    std::string withoutSlash = dir.path();
    withoutSlash.pop_back();
    EXPECT_EQ(ListFiles(withoutSlash, "*.mp3"), "a.mp3\r\n");
    EXPECT_EQ(ListFiles(dir.path(), "*.TXT"), "b.txt\r\n");
    EXPECT_EQ(SortedLines(ListFiles(dir.path(), "*.*")),
              (std::vector<std::string>{"a.mp3", "b.txt"}));
    EXPECT_EQ(ListFiles(dir.path(), "*.*;-a*.*"), "b.txt\r\n");
    EXPECT_EQ(ListFiles(dir.path(), "*.wav"), "");
    EXPECT_EQ(ListFiles(dir.path(), ""), "");
}

TEST(ListFiles, CountsHiddenFilesAndLinksToFiles) {
    TempDir dir;
    Put(dir / "a.mp3", "data");
    Put(dir / ".x.mp3", "data");
    std::filesystem::create_directory(dir / "folder");
    std::filesystem::create_symlink(dir / "a.mp3", dir / "link.mp3");
    std::filesystem::create_symlink(dir / "folder", dir / "folderlink.mp3");
    std::filesystem::create_symlink(dir / "missing", dir / "dangling.mp3");

    // Links are followed: a link to a file counts, while links to a folder or to nothing do not; a
    // hidden file counts like any other.
    EXPECT_EQ(SortedLines(ListFiles(dir.path(), "*.mp3")),
              (std::vector<std::string>{".x.mp3", "a.mp3", "link.mp3"}));
}

TEST(ListFiles, GivesNothingForAMissingFolderOrAFile) {
    TempDir dir;
    Put(dir / "a.mp3", "data");
    // A missing folder, or a path naming a file, gives an empty listing.
    EXPECT_EQ(ListFiles(dir / "missing", "*.*"), "");
    EXPECT_EQ(ListFiles(dir / "a.mp3", "*.*"), "");
}
