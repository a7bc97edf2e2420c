/*
 * Checks JingleList, which lists the files in a jingle folder that match a set of masks, shuffles
 * them into JingleOrder and hands out breaks of jingle paths with NextBreak. The helpers build a
 * temporary folder with decoys and map each returned path back to its index in JingleFiles.
 * StartRandomAt seeds the shuffle before LoadJingles, so a given seed fixes the order a case sees.
 */
#include "dj/jingles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "support/randomorder.h"
#include "tests/testing.h"

namespace {

// Masks are separated by semicolons.
constexpr const char* kMasks = "*.wav;*.mp3";

// A jingle folder holding `count` jingles and a file that is no jingle.
std::string JingleFolder(const TempDir& dir, int count) {
    // The trailing slash matters: NextBreakJingles strips JingleDir's length from each path to get
    // the bare file name, and paths are built by plain concatenation.
    const std::string folder = dir / "Jingles/";
    std::filesystem::create_directories(folder + "sub.wav");  // a folder, not a jingle
    // notes.txt matches no mask; Count() equalling count in the tests shows that neither it nor
    // the folder above is listed.
    Put(folder + "notes.txt", "not a jingle");
    for (int i = 0; i < count; ++i) {
        Put(folder + "j" + std::to_string(i) + ".wav", "RIFF");
    }
    return folder;
}

// The jingles (indices into JingleFiles) the next break plays.
std::vector<int> NextBreakJingles(JingleList& jingles) {
    std::vector<int> played;
    for (const std::string& path : jingles.NextBreak()) {
        const std::string name = path.substr(jingles.JingleDir.size());
        const auto file = std::find(jingles.JingleFiles.begin(), jingles.JingleFiles.end(), name);
        // A name missing from JingleFiles yields JingleFiles.size(), which no expected index
        // equals.
        played.push_back(static_cast<int>(file - jingles.JingleFiles.begin()));
    }
    return played;
}

}  // namespace

// With ten jingles, three breaks use positions 0 to 8 and the fourth starts over at 0, so position
// 9 is not reached before the wrap; with three or fewer jingles every break replays positions 0 to
// 2.
TEST(JingleList, BreaksGoThroughTheFixedOrderThreeAtATime) {
    struct Case {
        int count;
        std::vector<std::vector<size_t>> breaks;  // positions in JingleOrder of successive breaks
    };
    // Past the shuffled positions the order holds zeros: with two jingles a
    // break plays both, then the first of the folder listing again.
    const std::vector<Case> cases = {
        {1, {{0, 1, 2}, {0, 1, 2}}},
        {2, {{0, 1, 2}, {0, 1, 2}}},
        {3, {{0, 1, 2}, {0, 1, 2}}},
        {10, {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {0, 1, 2}}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // A fixed seed makes JingleOrder the same on every run.
        StartRandomAt(11);
        JingleList jingles;
        jingles.LoadJingles(JingleFolder(dir, c.count), kMasks);
        ASSERT_EQ(jingles.Count(), c.count);
        for (const std::vector<size_t>& positions : c.breaks) {
            std::vector<int> expected;
            for (size_t position : positions) {
                expected.push_back(jingles.JingleOrder[position]);
            }
            EXPECT_EQ(NextBreakJingles(jingles), expected) << c.count << " jingles";
        }
    }
}

// For seeds 1 to 5 the first ten entries of JingleOrder must sort to 0..9 and the order must hold
// 19 entries; at least two of the five orders must differ, and each first break opens with the
// jingle at order[0].
TEST(JingleList, OrderIsARandomPermutationOfTheFolderListing) {
    TempDir dir;
    const std::string folder = JingleFolder(dir, 10);
    std::map<std::vector<int32_t>, int> orders;
    for (uint32_t start = 1; start <= 5; ++start) {
        StartRandomAt(start);
        JingleList jingles;
        jingles.LoadJingles(folder, kMasks);
        std::vector<int32_t> order(jingles.JingleOrder.begin(), jingles.JingleOrder.begin() + 10);
        std::vector<int32_t> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
        EXPECT_EQ(jingles.JingleOrder.size(), 19u);
        ++orders[order];
        EXPECT_EQ(jingles.NextBreak()[0], folder + jingles.JingleFiles[order[0]]);
    }
    EXPECT_GT(orders.size(), 1u);
}

TEST(JingleList, NoFolderOrAnEmptyOneGivesNoBreaks) {
    TempDir dir;
    // The empty folder still holds the folder sub.wav and notes.txt, so neither may count as a
    // jingle.
    for (const std::string& folder : {dir / "missing/", JingleFolder(dir, 0)}) {
        JingleList jingles;
        jingles.LoadJingles(folder, kMasks);
        EXPECT_EQ(jingles.Count(), 0) << folder;
        EXPECT_TRUE(jingles.NextBreak().empty()) << folder;
    }
}
