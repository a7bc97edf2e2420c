// Start-up: the one-time sequence after construction, the command line, and the
// decision whether this instance plays or hands its list to a running one.
#include <QElapsedTimer>
#include <QLabel>
#include <algorithm>

#include "app/commandline.h"
#include "app/main.h"
#include "app/playlist.h"
#include "cd/discinf.h"
#include "cd/httpdownload.h"
#include "dialogs/kqdlgsrc.h"
#include "dialogs/verbopts.h"
#include "dj/id3tag.h"
#include "platform/cdaudio.h"
#include "platform/siblingfile.h"
#include "platform/textcodec.h"
#include "record/recovery.h"
#include "support/fields.h"
#include "support/files.h"
#include "support/launch.h"
#include "support/paths.h"

void TMainForm::Timer5Timer() {
    Timer5.stop();
    // Timer1's wait before playing counts from here: the work of start-up
    // (loading a list of 500000 entries, say) takes place within it, not before it.
    QElapsedTimer startUp;
    startUp.start();
    Announcements.AnnounceSkipOnce = false;
    PlaylistFile = ChangeFileExt(AppParamStr(0), ".CPLY");
    PlaylistFileTime = GetFileDateTime(PlaylistFile);
    // A run killed while it recorded left the sound unsaved: it gets its name.
    TellRecovered(RecoverKilledRecordings());
    // A run killed while it saved a playlist (up to some MB) left its new file behind.
    RemoveStaleSiblingFiles(AppDir());
    if (kqgrabstr != nullptr) {
        kqgrabstr->resize(width() - 25, kqgrabstr->height());
    }
    if (kqchklist != nullptr) {
        kqchklist->resize(450, 250);
    }
    SetHttpClient(HttpCli1);
    for (QLabel* label : {Label1, Label4, Label2, Label3, tnum}) {
        label->clear();
    }
    CycleColours();
    LoadSoundSettings();
    LoadJingles();
    Voices = SpVoice1->GetVoices();
    ChooseRandomVoice();
    Timer4.start();

    std::vector<std::string> arguments;
    for (int i = 0; i <= AppParamCount(); ++i) {
        arguments.push_back(AppParamStr(i));
    }
    // The desktop's launcher starts the player with --launcher: with files it
    // plays them; without, it resumes the saved list as -p does, unless another
    // player runs (that one has the list; this stays an idle window).
    if (arguments.size() > 1 && arguments[1] == "--launcher") {
        arguments.erase(arguments.begin() + 1);
        if (arguments.size() == 1 && FileExistsCheck(PlaylistFile) &&
            FindWindowByCaption("ZURezoza ") == 0) {
            arguments.push_back("-p");
        }
        SetCommandLine(arguments);
    }
    // Several paths at once (a launcher's "Open with") make one list, as the
    // open dialog would.
    const bool severalPaths = ArgumentsNameSeveralPaths(arguments);
    std::string given = AppParamStr(1);
    // A CD drive or a disc image stands for the folder of its track files.
    const bool disc = !severalPaths && !given.empty() && IsDiscSource(given);
    if (disc) {
        given = PrepareDiscTracks(given, false);
    }
    if (!given.empty()) {
        const std::string arg = ExpandPathMask(given);
        const std::string folder = arg.substr(0, static_cast<size_t>(LastPos("/", arg)));
        ChangeDriveDir(folder);
        if (!disc && !severalPaths) {
            TagText = LoadTagText(TagFileName(AppParamStr(0)));
        }
        OpenDialogFolder = folder;
        if (severalPaths) {
            size_t leftOut = 0;
            std::vector<std::string> files =
                ChosenMediaFiles({arguments.begin() + 1, arguments.end()}, leftOut);
            AppendEntries(std::move(files), leftOut);
        } else if (arg.find_first_of("*?") == std::string::npos && FileExistsCheck(arg)) {
            Playlist = {arg};
            PlayOrder[0] = 0;
        } else if (LowerText(given) == "-p" && FileExistsCheck(PlaylistFile)) {
            ReloadPlaylistFile();
            Announcements.AnnounceSkipOnce = ResumePosition > 0;
        } else {
            size_t leftOut = 0;
            std::vector<std::string> found;
            ScanDirectory(folder, arg.substr(folder.size()), found, kMaxPlaylistEntries, leftOut);
            SortPlaylist(found);
            Playlist = std::move(found);
            for (int32_t i = 0; i < Count(); ++i) {
                PlayOrder[static_cast<size_t>(i)] = i;
            }
            TellLeftOut(leftOut);
            TagPlaylist();
        }
        if (FindWindowByCaption("ZURezoza ") == 0) {
            SkipOpenDialog = !Playlist.empty();
            Timer1Job = 2;
        }
        if (LowerText(AppParamStr(2)) == "-r") {
            ShufflePending = true;
        }
        Timer1.start(std::max<int>(kTimer1Ms - static_cast<int>(startUp.elapsed()), 0));
    }
    setWindowTitle(QStringLiteral("ZURezoza by Kestrin"));
    PlaceDiscInformation();
    WriteStarterDjFiles();
    Announcements.WordList = LoadWordList(AppDir() + std::string(kWordsFileName));
    // The playlist file is watched from now on, not only from the first track
    // start: an idle instance too takes over a list handed to it.
    Timer2.start();
    StartMpris();
}

void TMainForm::Timer1Timer() {
    Timer1.stop();
    if (Timer1Job == 1) {
        close();
        return;
    }
    Timer1Job = 1;
    FileOpen();
}
