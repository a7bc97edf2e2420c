// Building the playlist: the open dialog, appending, shuffling, restarting and
// clearing.
#include <QFileDialog>
#include <QLabel>
#include <filesystem>

#include "app/main.h"
#include "app/playlist.h"
#include "platform/cdaudio.h"
#include "platform/textcodec.h"
#include "support/files.h"
#include "support/randomorder.h"
#include "support/reports.h"
#include "support/support.h"

void TMainForm::FileOpen() {
    if (IsRecording || StartingTrack || OpeningFiles) {
        return;
    }
    const FlagScope guard(OpeningFiles);
    if (!SkipOpenDialog) {
        const QString filters =
            QStringLiteral("Movies / Animations (") +
            QString::fromLatin1(VideoMasks.data(), VideoMasks.size()).replace(';', ' ') +
            QStringLiteral(");;Music / Sound (") +
            QString::fromLatin1(AudioMasks.data(), AudioMasks.size()).replace(';', ' ') +
            QStringLiteral(" *.cue);;All files (*)");
        // The desktop's own dialog where the platform theme gives one (the CD
        // places below show in Qt's own only).
        QFileDialog dialog(this, QString(), DisplayText(OpenDialogFolder), filters);
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.selectNameFilter(filters.section(QStringLiteral(";;"), 1, 1));
        // The audio CDs in the drives are offered as the folders of their tracks.
        QList<QUrl> places = dialog.sidebarUrls();
        for (const std::string& folder : DiscFoldersInDrives()) {
            places.append(QUrl::fromLocalFile(DisplayText(folder)));
        }
        dialog.setSidebarUrls(places);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return;
        }
        std::vector<std::string> chosen;
        for (const QString& file : dialog.selectedFiles()) {
            chosen.push_back(BytesOf(file));
        }
        size_t leftOut = 0;
        std::vector<std::string> files = ChosenMediaFiles(chosen, leftOut);
        AppendEntries(std::move(files), leftOut);
        ShowCaption();
    }
    SkipOpenDialog = false;
    if (!Playing && !LoopRunning) {
        // The loop outlasts this handler's guard: other clicks work while it plays.
        OpeningFiles = false;
        RunPlayLoop();
    }
}

std::vector<std::string> TMainForm::ChosenMediaFiles(const std::vector<std::string>& paths,
                                                     size_t& leftOut) {
    std::vector<std::string> files;
    for (const std::string& given : paths) {
        std::error_code error;
        const std::string path =
            std::filesystem::absolute(given, error).lexically_normal().string();
        if (IsDiscSource(path)) {
            for (std::string& track : DiscTrackFiles(path)) {
                files.push_back(std::move(track));
            }
        } else if (std::filesystem::is_directory(path, error)) {
            // Names are taken as they are: a '*' or '?' in one is no mask.
            ScanDirectory(path.back() == '/' ? path : path + "/", "*.*", files, kMaxPlaylistEntries,
                          leftOut);
        } else if (FileExistsCheck(path)) {
            files.push_back(path);
        }
    }
    SortPlaylist(files);
    return files;
}

void TMainForm::AppendEntries(std::vector<std::string> files, size_t leftOut) {
    for (std::string& file : files) {
        if (Count() >= kMaxPlaylistEntries) {
            ++leftOut;
            continue;
        }
        PlayOrder[static_cast<size_t>(Count())] = Count();
        Playlist.push_back(std::move(file));
    }
    TellLeftOut(leftOut);
}

void TMainForm::TellLeftOut(size_t leftOut) {
    if (leftOut > 0) {
        Report("The playlist holds at most " + std::to_string(kMaxPlaylistEntries) +
               " entries: " + std::to_string(leftOut) + " files were left out.");
    }
}

int32_t TMainForm::PickEntry() {
    return ::PickEntry(OrderPos, StartedOrderPos, PlayOrder, Count());
}

void TMainForm::Timer3Timer() {
    // A loop still winding down, or a track still opening, is waited for: Timer3 fires again.
    if (LoopRunning || StartingTrack) {
        return;
    }
    Timer3.stop();
    for (int32_t i = 0; i < Count(); ++i) {
        PlayOrder[static_cast<size_t>(i)] = i;
    }
    RunPlayLoop();
}

void TMainForm::rnditClick() {
    if (Count() < 2 || IsRecording || StartingTrack) {
        return;
    }
    ShufflePending = true;
    if (Playing || LoopRunning) {
        // The running loop winds down first; Timer3 then starts the new order at
        // the same order position (the loop's own step forward cancels the decrease).
        Playing = false;
        StopRequested = true;
        OrderPos -= 1;
        Timer3.start();
        return;
    }
    Timer3Timer();
}

void TMainForm::ClearPlaylist() {
    if (!Playlist.empty()) {
        SavePlaylist(".cold", false);
    }
    for (int32_t i = 0; i < Count(); ++i) {
        PlayOrder[static_cast<size_t>(i)] = i;
    }
    Playlist.clear();
    for (QLabel* label : {Label1, Label2, Label3, Label4, tnum, inflab}) {
        label->clear();
    }
    setWindowTitle(QStringLiteral("ZURezoza by Kestrin"));
    OrderPos = 0;
    LastPosition = 0;
    StartedOrderPos = 0;
}

void TMainForm::BitBtn1ContextPopup() {
    if (!Playing) {
        ClearPlaylist();
    }
}
