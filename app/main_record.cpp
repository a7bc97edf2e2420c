// Recording from the sound input into a WAV file: the file name, the format,
// the file the recording starts from, and the recording as the playlist's only
// entry.
#include "app/main.h"
#include "dialogs/kqdlgsrc.h"
#include "platform/mediaplayer.h"
#include "platform/siblingfile.h"
#include "platform/textcodec.h"
#include "record/recovery.h"
#include "record/wavefile.h"
#include "support/fields.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/reports.h"
#include "support/support.h"

void TMainForm::RecordToWaveFile() {
    // The input starts now, while the questions are answered, so that the
    // recording has the sound from its first moment; it stops again unless a
    // recording follows.
    MediaPlayer1->PrepareRecording(true);
    struct Cooling {
        TMediaPlayer* player;
        ~Cooling() { player->PrepareRecording(false); }
    } cooling{MediaPlayer1};
    std::string answer = RecordFileName;
    if (kqgrabstr == nullptr ||
        !kqgrabstr->AskText("ZURezoza - Record to File", "Enter WAV Filename :-", answer) ||
        TrimText(answer).empty()) {
        return;
    }
    const std::string full = ExpandPathMask(answer);
    if (full.find_first_of("*?") != std::string::npos) {
        // A folder (or a mask) names no file to record into.
        Report("Could not Create " + full);
        return;
    }
    RecordFileName = ChangeFileExt(full, ".wav");
    if (FileExistsCheck(RecordFileName) && !AskYesNo("Overwrite File " + RecordFileName)) {
        return;
    }
    kqgrabstr->WaveFormatText = kDefaultWaveFormatText;
    if (!kqgrabstr->ChooseWaveFormat()) {
        return;
    }
    WaveFormat format;
    TextToWaveFormat(kqgrabstr->WaveFormatText, format);
    if (!WriteInitialWaveFile(RecordFileName, format)) {
        Report("Could not Create " + RecordFileName);
        return;
    }
    // What recordings into this folder left when the program was killed: their
    // sound gets its name, what else such a program left goes.
    const std::string folder = RecordFileName.substr(0, RecordFileName.rfind('/') + 1);
    TellRecovered(RecoverRecordings(folder));
    RemoveStaleSiblingFiles(folder);
    ClearPlaylist();
    Playlist.push_back(RecordFileName);
    PlayOrder[0] = 0;
    setWindowTitle(DisplayText("ZURezoza Recording to " + RecordFileName));
    try {
        MediaPlayer1->SetFileName(RecordFileName);
        CdTrack = GetCdTrackNumber();
        MediaPlayer1->Open();
        NoteRecordingStarted(RecordFileName);
        MediaPlayer1->StartRecording();
    } catch (const MediaError& error) {
        NoteRecordingEnded();
        Report(error.what());
        return;
    }
    // The position display shows the time recorded.
    Timer2.start();
}

void TMainForm::EndRecording(bool ask) {
    // Stop waits for the last sound to be written and the question waits for the
    // user: clicks meanwhile must not end the recording a second time.
    const FlagScope guard(EndingRecording);
    Timer2.stop();
    MediaPlayer1->Stop();
    if (!ask || AskYesNo("Save Recording")) {
        try {
            MediaPlayer1->Save();
        } catch (const MediaError& error) {
            Report(error.what());
        }
    } else {
        // Thrown away at once: the file keeps what it had before the recording.
        MediaPlayer1->Close();
    }
    NoteRecordingEnded();
    Timer2.start();
}

void TMainForm::TellRecovered(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        Report(line);
    }
}

void TMainForm::RecordingEndedByItself() {
    const std::string reason = MediaPlayer1->RecordingError();
    Report("The recording has stopped: " + reason);
    EndRecording(true);
}
