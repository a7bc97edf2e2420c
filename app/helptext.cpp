/*
 * Builds the help screen's text and shows it in the kqdsply window placed above the main window.
 * CommandLineHelpText joins fixed switch and tip paragraphs, one line for each entry of
 * kMainWindowKeys (the table UsageText also lists), and a closing line with the program name and
 * year, all with CR LF line ends. ShowCommandLineHelp sizes and places kqdsply from the main
 * window's outer geometry, then hands it the text built with today's year. Both functions are
 * stateless apart from reading the kqdsply global.
 */
#include "app/helptext.h"

#include <QDate>
#include <QWidget>
#include <string_view>

#include "dialogs/kqdisplay.h"
#include "support/fields.h"

namespace {

// The help window's outer height, frame included.
constexpr int kHelpHeight = 380;

}  // namespace

std::string CommandLineHelpText(int year) {
    std::string keys = "\r\nKeys in the Main Window :-\r\n\r\n";
    for (const KeyHelp& key : kMainWindowKeys) {
        // Tabs align the actions. Names shorter than 8 characters get three tabs, others two:
        // "Space" and "Ctrl+O" get three, while "Left / Right" and "Media keys" get two.
        keys += std::string(key.keys) +
                (std::string_view(key.keys).size() < 8 ? "\t\t\t" : "\t\t") + key.action + "\r\n";
    }
    keys += "Files and folders dropped on the window play as if opened.\r\n";
    // The concatenation of literals becomes one const char*, which `+ keys` turns into a
    // std::string. Keys therefore come after the tips and before the name and year.
    return "zurezoza directory -r\t\twill load a playlist with all sound files in directory"
           "\r\n\t\t\t(and subdirectories), randomise the playlist, then play it.\r\n"
           "zurezoza -p\t\twill play the last playlist you used,\r\n"
           "\t\t\tfrom the last track and position you were on.\r\n"
           "zurezoza -p -r\t\twill play the last playlist you used in a random order.\r\n\r\n"
           "The Record button can be used when nothing is playing. You enter a filename\r\n"
           "which is given a .wav extension, and choose a sound format. It will then start\r\n"
           "recording. You can press Stop to stop recording and choose whether to save it, or\r\n"
           "you can press record again to stop recording and automatically save it.\r\n\r\n"
           "You can add to the playlist either while the player is playing, or when it is "
           "stopped.\r\n"
           "If it is stopped, the playlist can be restored to its original position by "
           "clicking the\r\n"
           "\"Played\" label, or you can load the playlist before this one by right-clicking "
           "on it.\r\n"
           "To start a fresh playlist, you should clear the current one by right-clicking\r\n"
           "the Open Media File button before using it to open more files.\r\n\r\n"
           "To save the current playlist, click the \"Of\" label. If you want to restore\r\n"
           "the last saved playlist, right-click the \"Of\" label, when the player is "
           "stopped.\r\n\r\n"
           "DJ Mode Mnemonics for Announcements (Right-Click DJ Checkbox)\r\n\r\n"
           "%artist% is substituted for the name of the artist\r\n"
           "%song% is substituted for the name of the song\r\n"
           "%album% is substituted for the name of the album\r\n"
           "%year% is substituted for the year of release\r\n"
           "%track% is substituted for the number of the track\r\n"
           "%random% is substituted for a random word from the list of words in the file "
           "words.txt\r\n"
           "Prefix announcement line with '#' sign to suspend playing until announcement is "
           "done\r\n" +
           keys + "\r\nZURezoza, " + ZeroPadInt64(year, 4);
}

void ShowCommandLineHelp(QWidget* mainWindow) {
    // Without the display window or an owner to place it by, nothing is shown.
    if (kqdsply == nullptr || mainWindow == nullptr) {
        return;
    }
    const QRect owner = mainWindow->frameGeometry();
    // The wanted size is the outer one; the frame the window manager adds is
    // known once the window has been shown, else taken to be like the main window's.
    QSize frame = kqdsply->frameGeometry().size() - kqdsply->size();
    // Before a window has been shown, its frame geometry equals its geometry, so the difference is
    // zero. The main window's frame is borrowed in that case.
    if (frame.isNull()) {
        frame = mainWindow->frameGeometry().size() - mainWindow->size();
    }
    // The client size is the outer size less the frame. For a main window 640 pixels wide outside
    // with an 8×30 frame, the client is 632×350 and the outer size is 640×380.
    kqdsply->resize(owner.width() - frame.width(), kHelpHeight - frame.height());
    // The top is placed 380 pixels above the owner's top, so the help window's bottom edge meets
    // the main window's top edge.
    kqdsply->move(owner.left(), owner.top() - kHelpHeight);
    kqdsply->ShowText("ZURezoza", "Command Line Switches and Tips :-", false, false, false, false,
                      9, CommandLineHelpText(QDate::currentDate().year()));
}
