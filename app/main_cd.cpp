// Audio CDs on the main window: recognising a CD track, the disc identifier,
// naming the track from the disc information, the CD steps of a track start,
// turning a drive or disc image into the folder of its track files, and the
// info button with the freeDB look-up.
#include <QFont>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QToolTip>
#include <algorithm>
#include <filesystem>

#include "app/main.h"
#include "app/settings.h"
#include "cd/cdtrack.h"
#include "cd/discinf.h"
#include "cd/freedb.h"
#include "cd/httpdownload.h"
#include "dialogs/verbopts.h"
#include "dj/trackinfo.h"
#include "platform/cdaudio.h"
#include "platform/mediaplayer.h"
#include "platform/textcodec.h"
#include "support/launch.h"
#include "support/paths.h"
#include "support/randomorder.h"
#include "support/reports.h"
#include "support/support.h"

namespace {

// Sets the caption and its point size together; GetCdTrackNumber uses 8 points for "&Show Info"
// and 7 for the longer "&Search freeDB".
void SetInfoButton(QPushButton* button, const char* caption, int points) {
    QFont font = button->font();
    font.setPointSize(points);
    button->setFont(font);
    button->setText(QString::fromLatin1(caption));
}

// The freeDB identifier of the disc whose tracks first .. first + count - 1
// start where `positionOf` says, with its sound `length` long.
template <typename PositionOf>
uint32_t DiscIdOfTracks(int first, int count, PositionOf positionOf, int64_t length) {
    // Collects the start of each track in order, so for first 1 and count 3 DiscIdOf gets the
    // starts of tracks 1, 2 and 3; a count of 0 or less reserves nothing, adds nothing and passes
    // an empty list.
    std::vector<int64_t> starts;
    starts.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int track = first; track < first + count; ++track) {
        starts.push_back(positionOf(track));
    }
    return DiscIdOf(starts, length);
}

// Writes the track files of the disc `toc` in `source` into a folder of their
// own below the per-user data folder; that folder, or empty with `error`.
std::string WriteDiscTracks(const std::string& source, const CdToc& toc, std::string& error) {
    // The identifier comes from the table of contents just read, not from the player, and together
    // with the source it makes the folder's name.
    const std::string id = DiscIdText(DiscIdOfTracks(
        toc.firstTrack, toc.Tracks(), [&](int track) { return toc.TrackPosition(track); },
        toc.Length()));
    // The folder ends in "/", so DiscTrackFiles can append file names to it as they are.
    const std::string folder = UserDataDir() + "discs/" + CdTrackFolderName(source, id) + "/";
    // An empty string means failure, with the reason left in `error` by WriteCdTrackFiles.
    return WriteCdTrackFiles(source, toc, id, folder, error) ? folder : std::string();
}

}  // namespace

// The disc line and the button go back to their plain-file state first, so a file that is not a CD
// track keeps no CD text; 0 means "not a CD track", any other result is the number read from the
// file's name.
int32_t TMainForm::GetCdTrackNumber() {
    const std::string& name = MediaPlayer1->FileName();
    inflab->clear();
    SetInfoButton(infobtn, "&Show Info", 8);
    if (!IsCdTrackFile(name)) {
        return 0;
    }
    SetInfoButton(infobtn, "&Search freeDB", 7);
    return CdTrackNumberOf(name);
}

// The same identifier WriteDiscTracks computes, here taken from the open medium's tracks and
// length, so a medium must be open.
uint32_t TMainForm::ComputeDiscId() {
    return DiscIdOfTracks(
        MediaPlayer1->FirstTrack(), MediaPlayer1->Tracks(),
        [this](int track) { return MediaPlayer1->TrackPosition(track); }, MediaPlayer1->Length());
}

// Sheet values are used only while CdTrackCaption gives kNoFreeDbInformation for the disc text (an
// empty text when there is no disc window) and the track file's source is a CUE sheet; once a
// freeDB entry is set, the sheet is no longer consulted.
std::optional<TTrackInfo> TMainForm::SheetTrackInfo() {
    const std::string discText = dscinf != nullptr ? dscinf->DiscText() : std::string();
    if (CdTrackCaption(discText, CdTrack) != kNoFreeDbInformation) {
        return std::nullopt;
    }
    const std::optional<CdTrackFile> track = ReadCdTrackFile(MediaPlayer1->FileName());
    if (!track || !IsCueSheet(track->source)) {
        return std::nullopt;
    }
    return CueSheetTrackInfo(track->source, CdTrack);
}

// The caption from the disc information is the default; the CUE sheet's caption replaces it only
// in the case SheetTrackInfo allows, and repaint draws the label now rather than on a later event
// pass.
void TMainForm::ShowCdTrackTitle() {
    const std::string discText = dscinf != nullptr ? dscinf->DiscText() : std::string();
    std::string caption = CdTrackCaption(discText, CdTrack);
    // Without disc information, a CUE sheet names its tracks itself.
    if (const std::optional<TTrackInfo> info = SheetTrackInfo()) {
        caption = TrackCaption({*info, TagSource::Native}, MediaPlayer1->FileName());
    }
    trknam->setText(DisplayText(caption));
    trknam->repaint();
}

// The line reads "Disc ID: " (9 characters) followed by the identifier, which infobtnClick cuts
// out again; TrackInfo is set last because, without a CUE sheet, it takes the title from trknam as
// ShowCdTrackTitle just set it.
void TMainForm::StartCdTrack() {
    inflab->setText(DisplayText("Disc ID: " + DiscIdText(ComputeDiscId())));
    inflab->adjustSize();
    inflab->repaint();
    MediaPlayer1->SetPosition(MediaPlayer1->TrackPosition(CdTrack));
    Label7->show();
    ShowCdTrackTitle();
    const std::optional<TTrackInfo> sheet = SheetTrackInfo();
    TrackInfo = sheet ? *sheet : CdTrackInfo(CdTrack, BytesOf(trknam->text()));
}

// A failed read of the table of contents or a failed write both give an empty folder; `quiet` only
// decides whether that error is reported.
std::string TMainForm::PrepareDiscTracks(const std::string& source, bool quiet) {
    std::string error;
    std::optional<CdToc> toc;
    // A drive may take seconds to spin up: the window goes on meanwhile.
    RunOffUiThread([&] { toc = ReadCdToc(source, error); });
    const std::string folder = toc ? WriteDiscTracks(source, *toc, error) : std::string();
    if (folder.empty() && !quiet) {
        Report(error);
    }
    return folder;
}

// All drives are read in one pass off the window's thread, then their track files are written on
// it; a drive without a readable disc or a failed write is skipped without a report.
std::vector<std::string> TMainForm::DiscFoldersInDrives() {
    std::vector<std::pair<std::string, CdToc>> discs;
    RunOffUiThread([&] {
        for (const std::string& drive : CdDrives()) {
            std::string error;
            if (std::optional<CdToc> toc = ReadCdToc(drive, error)) {
                discs.emplace_back(drive, std::move(*toc));
            }
        }
    });
    std::vector<std::string> folders;
    for (const auto& [drive, toc] : discs) {
        std::string error;
        if (std::string folder = WriteDiscTracks(drive, toc, error); !folder.empty()) {
            folders.push_back(std::move(folder));
        }
    }
    return folders;
}

// ListFiles gives one string with each name followed by CR LF; the loop cuts them out and puts the
// folder before each, so "a.cda\r\nb.cda\r\n" gives folder + "a.cda" and folder + "b.cda", then
// sorted by path.
std::vector<std::string> TMainForm::DiscTrackFiles(const std::string& source) {
    const std::string folder = PrepareDiscTracks(source, false);
    if (folder.empty()) {
        return {};
    }
    const std::string names = ListFiles(folder, "*.cda");
    std::vector<std::string> files;
    for (size_t at = 0, end; (end = names.find("\r\n", at)) != std::string::npos; at = end + 2) {
        files.push_back(folder + names.substr(at, end - at));
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Without a disc window there is nothing to place; otherwise it goes above or below the main
// window, inside the screen's available area.
void TMainForm::PlaceDiscInformation() {
    if (dscinf == nullptr) {
        return;
    }
    const QRect frame = frameGeometry();
    const QRect available = screen()->availableGeometry();
    const ScreenArea placed = PlaceAboveOrBelow(
        {frame.left(), frame.top(), frame.width(), frame.height()},
        dscinf->frameGeometry().width(), dscinf->frameGeometry().height(),
        {available.left(), available.top(), available.width(), available.height()});
    dscinf->move(placed.left, placed.top);
}

// The hint keeps the standard help text, a blank line and then `text`; it pops up under the button
// for 10 s only while the main window is visible.
void TMainForm::TellOnInfoButton(const std::string& text) {
    SetHint(infobtn, std::string(kInfoButtonHint) + "\r\n\r\n" + text);
    if (isVisible()) {
        QToolTip::showText(infobtn->mapToGlobal(QPoint(0, infobtn->height())), infobtn->toolTip(),
                           infobtn, QRect(), 10000);
    }
}

// An empty playlist shows the working folder's properties, a non-CD track the current file's, and
// only a CD track searches freeDB.
void TMainForm::infobtnClick() {
    if (Playlist.empty()) {
        std::error_code error;
        ShowFileProperties(std::filesystem::current_path(error).string());
        return;
    }
    if (CdTrack == 0) {
        ShowFileProperties(MediaPlayer1->FileName());
        return;
    }
    // One look-up at a time: a click while one waits for the server does nothing.
    if (FreeDbSearching || dscinf == nullptr) {
        return;
    }
    const FlagScope guard(FreeDbSearching);

    infobtn->setText(QStringLiteral("Searching ..."));
    SetHint(infobtn, kInfoButtonHint);
    const std::string caption = BytesOf(inflab->text());
    // The identifier is the 8 characters after "Disc ID: ", as StartCdTrack wrote them; a caption
    // shorter than 17 characters gives an empty identifier.
    const std::string id = caption.size() >= 17 ? caption.substr(9, 8) : std::string();
    dscinf->setWindowTitle(DisplayText("Information for Disc ID " + id));
    PlaceDiscInformation();
    dscinf->show();
    QPlainTextEdit* memo = dscinf->Memo1;
    std::string failure;
    // The downloads write their progress into the disc window's memo, and any download error is
    // kept in `failure` for the reason shown later.
    FreeDbSearchResult result = SearchFreeDb(
        id, [memo, &failure](const std::string& url, const std::string& fileName, int timeLimitMs) {
            return HttpDownloadToFile(url, fileName, memo, timeLimitMs, &failure);
        });
    if (!result.Message.empty()) {
        memo->appendPlainText(DisplayText(result.Message));
    }

    // -1 means no entry was taken; otherwise it is an index into CategoryTexts.
    int chosen = -1;
    switch (FreeDbChoiceFor(result)) {
        case FreeDbChoice::None:
            break;
        case FreeDbChoice::Single:
            chosen = result.Matches.front().Category;
            break;
        case FreeDbChoice::AskUser: {
            std::vector<std::string> lines;
            for (const FreeDbMatch& match : result.Matches) {
                lines.push_back(match.Text);
            }
            if (kqchklist == nullptr) {
                break;
            }
            std::string answer;
            // The chooser starts at row 0; an empty answer counts as cancelled, and a row outside
            // the matches is ignored.
            kqchklist->ChosenIndex = 0;
            kqchklist->ChooseFromList("FreeDB Entries Found", "Choose a Match :-", answer, lines);
            const int row = kqchklist->ChosenIndex;
            if (!answer.empty() && row >= 0 && row < static_cast<int>(result.Matches.size())) {
                chosen = result.Matches[static_cast<size_t>(row)].Category;
            }
            break;
        }
    }
    if (chosen < 0) {
        dscinf->hide();
        // The information window is gone: the reason stays with the button.
        const std::string reason = !result.Message.empty() ? result.Message
                                   : !failure.empty()      ? failure
                                   : result.Matches.empty()
                                       ? "freeDB does not know the disc " + id
                                       : "No entry was chosen";
        TellOnInfoButton("Last freeDB search: " + reason);
    } else {
        // The chosen entry becomes the disc text, which CdTrackCaption then reads.
        dscinf->SetDiscText(TextOfLines(result.CategoryTexts[static_cast<size_t>(chosen)]));
        // The entry names the current track only while a CD track is current.
        if (CdTrack > 0) {
            ShowCdTrackTitle();
        }
    }
    // A track started meanwhile has set the button for itself.
    if (infobtn->text() == QStringLiteral("Searching ...")) {
        infobtn->setText(QStringLiteral("&Search freeDB"));
    }
}
