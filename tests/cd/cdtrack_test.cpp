#include "cd/cdtrack.h"

#include <discid/discid.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

TEST(CdTrackNumberOf, TakesTheFirstNumberOfACdaFileName) {
    struct Case {
        const char* path;
        bool isCdTrack;
        int track;
    };
    for (const Case& c : {Case{"/d/Track05.cda", true, 5}, Case{"/d/TRACK05.CDA", true, 5},
                          Case{"/d/Track05.wav", false, 0},
                          // Digits in the folders do not count.
                          Case{"/home/u/Music2/Track05.cda", true, 5},
                          Case{"/media/cd1/Track.cda", true, 0}, Case{"Track.cda", true, 0},
                          Case{"Track12b3.cda", true, 12}, Case{"/d/Track00.cda", true, 0},
                          // Only the last '.' starts the extension.
                          Case{"/d/Track05.cda.wav", false, 0}, Case{"/d.cda/Track05", false, 0},
                          Case{"/d/Track05.cdaX", false, 0}, Case{"/d/", false, 0},
                          Case{"", false, 0}, Case{"/d/Track99999999999.cda", true, 0}}) {
        EXPECT_EQ(IsCdTrackFile(c.path), c.isCdTrack) << c.path;
        EXPECT_EQ(CdTrackNumberOf(c.path), c.track) << c.path;
    }
}

// Positions as the media control gives them: whole milliseconds of 1/75-second frames.
int64_t Ms(int frames) {
    return static_cast<int64_t>(frames) * 1000 / 75;
}

// Our identifier for a table of contents in frames (lead-in included), from the
// millisecond values a media control would report.
uint32_t DiscIdFromToc(const std::vector<int>& starts, int leadout) {
    std::vector<int64_t> startsMs;
    for (const int frames : starts) {
        startsMs.push_back(Ms(frames));
    }
    return DiscIdOf(startsMs, Ms(leadout) - Ms(starts.front()));
}

// libdiscid's freeDB identifier for the same table of contents.
std::string LibDiscIdFreeDbId(const std::vector<int>& starts, int leadout) {
    std::unique_ptr<DiscId, decltype(&discid_free)> disc(discid_new(), discid_free);
    std::vector<int> offsets(100, 0);
    offsets[0] = leadout;
    for (size_t i = 0; i < starts.size(); ++i) {
        offsets[i + 1] = starts[i];
    }
    if (discid_put(disc.get(), 1, static_cast<int>(starts.size()), offsets.data()) == 0) {
        return std::string("discid_put failed: ") + discid_get_error_msg(disc.get());
    }
    return discid_get_freedb_id(disc.get());
}

TEST(DiscIdOf, CombinesChecksumLengthAndTrackCount) {
    // Starts at 2 s, 97 s and 187 s: digit sum 34 (0x22), length 250 s (0xfa), 3 tracks.
    const uint32_t id = DiscIdOf({2000, 97000, 187000}, 250000);
    EXPECT_EQ(id, 0x2200fa03u);
    EXPECT_EQ(DiscIdText(id), "2200fa03");
    EXPECT_EQ(DiscIdText(0x0000000fu), "0000000f");
    EXPECT_EQ(DiscIdText(0xfe00fa03u), "fe00fa03");

    // Track starts whose seconds have the digit sum 15 each: 17 of them sum to 255,
    // 20 of them to 300.
    std::vector<int64_t> starts;
    for (const int64_t seconds :
         {69, 78, 87, 96, 159, 168, 177, 186, 195, 249, 258, 267, 276, 285, 294, 339, 348}) {
        starts.push_back(seconds * 1000 + 999);
    }
    EXPECT_EQ(DiscIdOf(starts, 331000), 0x00014b11u);
    for (const int64_t seconds : {357, 366, 375}) {
        starts.push_back(seconds * 1000);
    }
    EXPECT_EQ(DiscIdOf(starts, 331000) >> 24, 45u);
    EXPECT_EQ(DiscIdOf({}, 0), 0u);
}

TEST(DiscIdOf, EqualsTheClassicIdentifierOfTheTableOfContents) {
    struct Toc {
        const char* name;
        std::vector<int> starts;  // frames, lead-in included
        int leadout;
    };
    std::vector<int> many;
    for (int t = 0; t < 99; ++t) {
        many.push_back(183 + t * 3301 + (t * t) % 74);
    }
    const std::vector<Toc> tocs = {
        {"first track at LBA 0", {150, 7275, 14025}, 18900},
        // The first track at LBA 32: the lead-out's second minus the first track's
        // second is 250, while the length itself is only 249.97 s.
        {"first track at LBA 32", {182, 7307, 14057}, 18930},
        {"one track", {150}, 75 * 60 * 74},
        {"audio tracks and a data track", {150, 20000, 45000, 82000}, 120000},
        {"99 tracks", many, many.back() + 22222},
    };
    for (const Toc& toc : tocs) {
        EXPECT_EQ(DiscIdText(DiscIdFromToc(toc.starts, toc.leadout)),
                  LibDiscIdFreeDbId(toc.starts, toc.leadout))
            << toc.name;
    }
}

TEST(CdTrackCaption, NamesTheTrackFromTheDiscInformationText) {
    const std::string entry =
        ":==================: ROCK :==================:\r\n"
        "Disc length: 45m 38s\r\n"
        "DTITLE=Artist B / Album C\r\n"
        "DYEAR=1999\r\n"
        "TRACK 1=First  <3m 0s>\r\n"
        "TRACK 5=Song A  <4m 2s>\r\n"
        "TRACK 11=Eleven  <1m 0s>\r\n"
        "TRACK 7=Cut=here  <1s>\r\n"
        "TRACK 8=Less<than  <1s>\r\n"
        "TRACK 9=Unknown length  <?>\r\n";
    struct Case {
        std::string text;
        int track;
        std::string caption;
    };
    for (const Case& c : {
             Case{"", 5, "No freeDB Information Yet"},
             Case{" \r\n\t", 5, "No freeDB Information Yet"},
             Case{"Please wait - downloading from http://x ...\r\nGot 0 bytes\r\n", 5, "/"},
             Case{entry, 5, "Song A / Artist B / Album C"},
             Case{entry, 6, "/ Artist B / Album C"},
             // "=" must follow the number directly, so track 1 does not take track 11.
             Case{entry, 1, "First / Artist B / Album C"},
             Case{entry, 11, "Eleven / Artist B / Album C"},
             Case{entry, 7, "Cut / Artist B / Album C"},
             Case{entry, 8, "Less / Artist B / Album C"},
             Case{entry, 9, "Unknown length / Artist B / Album C"},
             Case{"DTITLE=A = B\r\nTRACK 2=X  <1s>\r\n", 2, "X / A"},
             Case{"DTITLE=A / B\r\n", 2, "/ A / B"},
             // The text of a memo may come with bare line feeds and no final break.
             Case{"DTITLE=A / B\nTRACK 2=X  <1s>\nDTITLE=later", 2, "X / A / B"},
             Case{"TRACK 2=X  <1s>\nDTITLE=A / B", 2, "X / A / B"},
         }) {
        EXPECT_EQ(CdTrackCaption(c.text, c.track), c.caption) << c.text << " #" << c.track;
    }
}

}  // namespace
