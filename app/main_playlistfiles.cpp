// The playlist files: the current list with its resume header, the previous
// list and the stored one; the "Played" and "Of" labels; the watch through which
// another instance hands its list over.
#include <QLabel>

#include "app/main.h"
#include "app/playlist.h"
#include "app/playlistfile.h"
#include "platform/mediaplayer.h"
#include "support/files.h"
#include "support/paths.h"

bool TMainForm::PlaylistFileChanged() const {
    // Exact times: a list handed over a moment after this instance's own write
    // must not be mistaken for that write.
    return FileExistsCheck(PlaylistFile) && GetFileDateTime(PlaylistFile) != PlaylistFileTime;
}

bool TMainForm::ListHandedOver() {
    if (!PlaylistFileChanged()) {
        return false;
    }
    // A file without entries hands nothing over: an instance that held no list,
    // or another program, wrote it. This instance keeps its list and writes it
    // back, so that the file does not lose it.
    if (GetFileSize64(PlaylistFile) <= static_cast<int64_t>(kPlaylistHeaderBytes + 2)) {
        if (!Playlist.empty()) {
            SavePlaylist("", false);
        } else {
            PlaylistFileTime = GetFileDateTime(PlaylistFile);
        }
        return false;
    }
    return true;
}

void TMainForm::SavePlaylist(const std::string& ext, bool headerOnly) {
    const std::string path = ext.empty() ? PlaylistFile : ChangeFileExt(PlaylistFile, ext);
    if (headerOnly) {
        // Only an existing file gets a new header; asking for a missing one would
        // hold every track start up by the open retries. A list without the
        // 24-byte header (written by hand or by another program) would lose its
        // first entry to it: it is written whole instead, and has the header from
        // then on.
        if (FileExistsCheck(path) &&
            RewritePlaylistHeader(path, StartedOrderPos, LastPosition) == HeaderRewrite::NoHeader) {
            WriteWholeFile(path,
                           PlaylistFileText(Playlist, PlayOrder, StartedOrderPos, LastPosition));
        }
    } else {
        WriteWholeFile(path, PlaylistFileText(Playlist, PlayOrder, StartedOrderPos, LastPosition));
    }
    if (ext.empty()) {
        PlaylistFileTime = GetFileDateTime(PlaylistFile);
    }
}

void TMainForm::LoadPlaylist(const std::string& path) {
    if (!FileExistsCheck(path)) {
        return;
    }
    const std::string text = ReadWholeFile(path);
    if (path == PlaylistFile) {
        PlaylistFileTime = GetFileDateTime(path);
    }
    PlaylistFileContent content = ParsePlaylistFile(text, kMaxPlaylistEntries);
    Playlist = std::move(content.entries);
    OrderPos = content.orderPos;
    ResumePosition = content.resumePosition;
    for (int32_t i = 0; i < Count(); ++i) {
        PlayOrder[static_cast<size_t>(i)] = i;
    }
    if (!Playlist.empty() && FileExistsCheck(Playlist.front())) {
        const std::string folder =
            Playlist.front().substr(0, static_cast<size_t>(LastPos("/", Playlist.front())));
        ChangeDriveDir(folder);
        OpenDialogFolder = folder;
    }
    TellLeftOut(content.leftOut);
}

void TMainForm::ReloadPlaylistFile() {
    if (!Playlist.empty()) {
        SavePlaylist(".cold", false);
    }
    LoadPlaylist(PlaylistFile);
}

void TMainForm::Label5Click() {
    if (!Playing && !IsRecording) {
        LoadPlaylist(ChangeFileExt(PlaylistFile, ".cold"));
        Timer3.start();
    }
}

void TMainForm::Label5ContextPopup() {
    if (!Playing && !IsRecording) {
        LoadPlaylist(PlaylistFile);
        Timer3.start();
    }
}

void TMainForm::Label6Click() {
    if (Playlist.empty()) {
        return;
    }
    LastPosition = static_cast<int32_t>(MediaPlayer1->Position());
    SavePlaylist(".cbak", false);
    Label8->setText(QStringLiteral("Saved Playlist"));
    Label8->adjustSize();
}

void TMainForm::Label6ContextPopup() {
    if (!Playing && !IsRecording) {
        LoadPlaylist(ChangeFileExt(PlaylistFile, ".cbak"));
        Timer3.start();
    }
}
