#include "app/positiondisplay.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(SeekBarPosition, ScalesThePositionToTheBar) {
    struct Case {
        int64_t position;
        int64_t length;
        int bar;
    };
    for (const Case& c : {Case{65000, 200000, 325}, Case{0, 200000, 0}, Case{199999, 200000, 999},
                          Case{200000, 200000, 1000}, Case{3'000'000'000, 4'000'000'000, 750},
                          Case{5, 0, -1}, Case{5, -3, -1}}) {
        EXPECT_EQ(SeekBarPosition(c.position, c.length), c.bar) << c.position << " of " << c.length;
    }
}

TEST(SeekBarTarget, ScalesTheBarToThePosition) {
    struct Case {
        int bar;
        int64_t length;
        int64_t position;
    };
    for (const Case& c : {Case{500, 200000, 100000}, Case{0, 200000, 0}, Case{1000, 200000, 200000},
                          Case{1, 999, 0}, Case{999, 4'000'000'000, 3'996'000'000}}) {
        EXPECT_EQ(SeekBarTarget(c.bar, c.length), c.position) << c.bar << " of " << c.length;
    }
}

TEST(PlayingTitle, NamesTheFileWithoutFolders) {
    struct Case {
        const char* fileName;
        const char* title;
    };
    for (const Case& c :
         {Case{"/music/a b/song.mp3", "song.mp3  1m 5s of 3m 20s"},
          Case{"song.mp3", "song.mp3  1m 5s of 3m 20s"}, Case{"/music/", "  1m 5s of 3m 20s"}}) {
        EXPECT_EQ(PlayingTitle(c.fileName, "1m 5s", "3m 20s"), c.title) << c.fileName;
    }
}

TEST(PlayingTitle, NamesACdTrackByItsNumberAndTheEndOfItsCaption) {
    struct Case {
        const char* caption;
        const char* title;
    };
    for (const Case& c : {Case{"Song A / Artist B / Album C", "5) Album C"},
                          Case{"Song / AC/DC / Back in Black", "5) Back in Black"},
                          Case{"No freeDB Information Yet", ""}, Case{" / ", "5) "}}) {
        EXPECT_EQ(CdTrackTitle(5, c.caption), c.title) << c.caption;
    }
    EXPECT_EQ(CdTrackTitle(5, "x / " + std::string(1200, 'a')).size(), 3u + 999u);
    EXPECT_EQ(PlayingTitle("/discs/sr0/Track05.cda", "10m 30s", "45m 0s", "5) AC/DC"),
              "5) AC/DC  10m 30s of 45m 0s");
}
