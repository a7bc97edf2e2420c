// Closing: refused while a track plays or a recording runs; otherwise the
// playlist and the settings are saved.
#include <QCheckBox>

#include "app/main.h"
#include "app/settings.h"
#include "platform/mediaplayer.h"
#include "support/files.h"
#include "support/reports.h"

bool TMainForm::FormCloseQuery() {
    Closing = true;
    WakePlayLoop();
    if (Playing) {
        MediaPlayer1->Stop();
    }
    if (Playing || IsRecording) {
        // The play loop sees Closing, winds down and asks again through Timer1.
        // A recording has no loop to ask again: the window stays usable, and a
        // close after the recording has ended succeeds.
        if (!Playing) {
            Closing = false;
            Report("ZURezoza is recording to " + RecordFileName +
                   ".\r\nPress Stop or Record to end the recording before closing.");
        }
        return false;
    }
    // An instance that holds no list leaves the list file alone: it may be
    // another instance's, or the one to resume.
    if (!Playlist.empty()) {
        SavePlaylist("", false);
    }
    MediaPlayer1->Close();
    EndBroadcast();
    Settings settings;
    settings.top = y();
    settings.left = x();
    settings.dj = djmode->isChecked();
    settings.loop = CheckBox1->isChecked();
    settings.colourSpeed = ColourSpeed;
    settings.colourStep = ColourStep;
    settings.jingles = jingleit->isChecked();
    WriteWholeFile(SettingsFile(), FormatSettings(settings));
    return true;
}
