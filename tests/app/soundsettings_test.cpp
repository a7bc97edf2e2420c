#include "app/soundsettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(ParseSoundSettings, ReadsEveryKeyAndReadsBackWhatItWrites) {
    const std::string text =
        "; the player's sound\n"
        "[Sound]\n"
        "level = off\r\n"
        "level_target=-23.5\n"
        "duck = yes\n"
        "duck_db = 12\n"
        "segue = on\n"
        "silence_db = -60\n"
        "crossfade = 4.5\n"
        "deadair = 8\n"
        "colour = blue\n"
        "[broadcast]\n"
        "url = icecast://source:secret@127.0.0.1:8000/live.ogg\n"
        "bitrate = 96\n"
        "name = Radio = Fun\n"
        "local = off\n";
    std::vector<std::string> complaints;
    const SoundSettings settings = ParseSoundSettings(text, &complaints);
    EXPECT_TRUE(complaints.empty());
    EXPECT_FALSE(settings.level);
    EXPECT_DOUBLE_EQ(settings.levelTarget, -23.5);
    EXPECT_TRUE(settings.duck);
    EXPECT_DOUBLE_EQ(settings.duckDb, 12);
    EXPECT_TRUE(settings.segue);
    EXPECT_DOUBLE_EQ(settings.silenceDb, -60);
    EXPECT_DOUBLE_EQ(settings.crossfade, 4.5);
    EXPECT_DOUBLE_EQ(settings.deadAir, 8);
    EXPECT_EQ(settings.url, "icecast://source:secret@127.0.0.1:8000/live.ogg");
    EXPECT_EQ(settings.bitrate, 96);
    EXPECT_EQ(settings.name, "Radio = Fun");
    EXPECT_FALSE(settings.local);
    EXPECT_EQ(ParseSoundSettings(FormatSoundSettings(settings), nullptr), settings);
    EXPECT_EQ(ParseSoundSettings("", nullptr), SoundSettings());
}

TEST(ParseSoundSettings, ABadValueGivesItsDefaultAndOneComplaint) {
    struct Case {
        const char* line;
        const char* complaint;
    };
    const Case cases[] = {
        {"level = maybe", "sound.ini: level = maybe is not on or off; on is used"},
        {"level_target = loud", "sound.ini: level_target = loud is not a number from -40 to -5; -18 is used"},
        {"level_target = 3", "sound.ini: level_target = 3 is not a number from -40 to -5; -18 is used"},
        {"crossfade = 11", "sound.ini: crossfade = 11 is not a number from 0 to 10; 0 is used"},
        {"duck_db = nan", "sound.ini: duck_db = nan is not a number from 0 to 40; 10 is used"},
        {"deadair = 5s", "sound.ini: deadair = 5s is not a number from 0 to 3600; 0 is used"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> complaints;
        const SoundSettings settings =
            ParseSoundSettings(std::string("[sound]\n") + c.line + "\n", &complaints);
        EXPECT_EQ(settings, SoundSettings()) << c.line;
        EXPECT_EQ(complaints, std::vector<std::string>{c.complaint}) << c.line;
    }
}

TEST(SoundSettingsFile, LiesBesideTheSettingsFile) {
    EXPECT_EQ(SoundSettingsFile("/home/u/.config/zurezoza/zurezoza.cfg"),
              "/home/u/.config/zurezoza/sound.ini");
    EXPECT_EQ(SoundSettingsFile("zurezoza.cfg"), "sound.ini");
}
