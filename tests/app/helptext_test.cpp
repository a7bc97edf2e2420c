/*
 * Checks the command-line help text built for a given year. Its opening lines must come first, a
 * set of inner passages must appear somewhere, and it must end with the main window's keys
 * followed by the program name and that year. A local counting helper lets the test prove that
 * every line break is a CR LF pair.
 */
#include "app/helptext.h"

#include <gtest/gtest.h>

#include <string>

namespace {

size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    // The search restarts one character past each hit, so overlapping matches would each be
    // counted; the single characters and the CR LF pair counted below cannot overlap.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace

TEST(CommandLineHelpText, KeepsTabsAndLineBreaksAndEndsWithProgramAndYear) {
    const std::string text = CommandLineHelpText(2031);
    // rfind starting at position 0 can only match there, so a result of 0 means the text begins
    // with these lines.
    EXPECT_EQ(text.rfind("zurezoza directory -r\t\twill load a playlist with all sound files in "
                         "directory\r\n\t\t\t(and subdirectories), randomise the playlist, then "
                         "play it.\r\n",
                         0),
              0u);
    for (const char* inner :
         {"zurezoza -p\t\twill play the last playlist you used,\r\n\t\t\tfrom the last track",
          "in a random order.\r\n\r\nThe Record button",
          "by clicking the\r\n\"Played\" label, or you can load",
          "click the \"Of\" label. If you want to restore\r\n",
          "(Right-Click DJ Checkbox)\r\n\r\n%artist% is substituted",
          "from the list of words in the file words.txt\r\n"}) {
        EXPECT_NE(text.find(inner), std::string::npos) << inner;
    }
    // The keys of the main window come after the tips, the program and year last.
    const std::string ending =
        "Prefix announcement line with '#' sign to suspend playing until announcement is done"
        "\r\n\r\nKeys in the Main Window :-\r\n\r\n"
        "Space\t\t\tplay, or stop where it is (Play goes on from there)\r\n"
        "Left / Right\t\tstep back / forward\r\n"
        "Ctrl+O\t\t\topen media files\r\n"
        "Ctrl+Q\t\t\tquit (a playing track stops first)\r\n"
        "Media keys\t\tplay, pause, stop, next and previous track\r\n"
        "Files and folders dropped on the window play as if opened.\r\n"
        "\r\nZURezoza, 2031";
    // Guards the substr below, which would throw if the text were shorter than the ending.
    ASSERT_GE(text.size(), ending.size());
    EXPECT_EQ(text.substr(text.size() - ending.size()), ending);
    // Every line break is CR LF, one for each line of the screen.
    EXPECT_EQ(Count(text, "\n"), 39u);
    EXPECT_EQ(Count(text, "\r\n"), 39u);
    // Equal counts of CR, LF and CR LF mean that no CR or LF stands alone.
    EXPECT_EQ(Count(text, "\r"), 39u);
}
