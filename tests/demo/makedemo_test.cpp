// The demo maker, run as the run command runs it.
#include <gtest/gtest.h>

#include <QProcess>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/testing.h"

namespace fs = std::filesystem;

TEST(MakeDemo, KeepsItsOwnFolderAndLeavesTheUsersFilesAsTheyWere) {
    TempDir dir;
    // A program with the user's own settings and templates beside it.
    const std::string program = dir / "zurezoza";
    Put(program, "the program");
    fs::permissions(program, fs::perms::owner_all);
    Put(dir / "zurezoza.cfg", "100,200,0,0,15,5,0");
    Put(dir / "KQIntros.txt", "My own %song%\r\n");
    const std::vector<std::string> before = Entries(dir.path());

    QProcess maker;
    maker.start(ZUREZOZA_MAKEDEMO, {QString::fromStdString(program)});
    ASSERT_TRUE(maker.waitForFinished(120000));
    EXPECT_EQ(maker.exitCode(), 0) << maker.readAllStandardError().toStdString();

    EXPECT_EQ(Entries(dir.path()).size(), before.size() + 1);  // the demo's folder only
    EXPECT_EQ(ReadWholeFile(dir / "zurezoza.cfg"), "100,200,0,0,15,5,0");
    EXPECT_EQ(ReadWholeFile(dir / "KQIntros.txt"), "My own %song%\r\n");

    // The demo's copy of the program keeps its files beside itself: DJ and
    // Jingles ticked there, its templates, words, jingles and music.
    const std::string demo = dir / "demo-player/";
    EXPECT_EQ(ReadWholeFile(demo + "zurezoza"), "the program");
    EXPECT_EQ(ReadWholeFile(demo + "zurezoza.cfg"), ",,1,0,15,5,1");
    EXPECT_NE(ReadWholeFile(demo + "KQIntros.txt").find("%song%"), std::string::npos);
    EXPECT_FALSE(ReadWholeFile(demo + "words.txt").empty());
    EXPECT_EQ(Entries(demo + "Jingles").size(), 3u);
    EXPECT_EQ(Entries(demo + "Demo Music").size(), 3u);

    // A newer build of the program replaces the copy; the demo's settings stay.
    Put(demo + "zurezoza.cfg", "10,20,1,0,15,5,1");
    Put(program, "the program, rebuilt");
    fs::last_write_time(program, fs::last_write_time(demo + "zurezoza") + std::chrono::seconds(5));
    maker.start(ZUREZOZA_MAKEDEMO, {QString::fromStdString(program)});
    ASSERT_TRUE(maker.waitForFinished(120000));
    EXPECT_EQ(maker.exitCode(), 0);
    EXPECT_EQ(ReadWholeFile(demo + "zurezoza"), "the program, rebuilt");
    EXPECT_EQ(ReadWholeFile(demo + "zurezoza.cfg"), "10,20,1,0,15,5,1");
}
