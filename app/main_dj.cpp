// The Auto DJ on the main window: what the track being started is, its spoken
// announcement and back-announcement, the voice, the jingles between tracks and
// the tagging of a whole folder at start-up.
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QSlider>

#include "app/main.h"
#include "app/playlist.h"
#include "dj/id3tag.h"
#include "platform/loudness.h"
#include "platform/mediaplayer.h"
#include "platform/speech.h"
#include "platform/textcodec.h"
#include "support/files.h"
#include "support/launch.h"
#include "support/paths.h"
#include "support/randomorder.h"

namespace {

// What a new user's DJ starts from: templates (a leading # holds the track
// until the announcement has been spoken) and words for %random% and the
// back-announcements.
constexpr const char* kStarterIntros =
    "#Here is %song% by %artist%.\r\n"
    "Coming up, %artist% with %song%, from the album %album%.\r\n"
    "#From %year%, this is %artist%, and %song%.\r\n"
    "A %random% one now: %song%, by %artist%.\r\n"
    "#Track %track% of %album%: %song%, by %artist%.\r\n";
constexpr const char* kStarterWords =
    "lovely\r\nwonderful\r\nbeautiful\r\nsplendid\r\nmarvellous\r\ngorgeous\r\n";

// A jingle whose length the media control cannot tell plays until it ends,
// but no longer than this.
constexpr int kUnknownJingleMs = 30000;

// What a jingle may take beyond its length to be heard to its end.
constexpr int kJingleSlackMs = 1000;

}  // namespace

void TMainForm::ReadTrackInfo(const std::string& file) {
    const TrackTags tags = ::ReadTrackInfo(file);
    TrackInfo = tags.info;
    trknam->setText(DisplayText(TrackCaption(tags, file)));
    if (const std::optional<std::string> hint = SeekBarHint(tags)) {
        zKnob1->setToolTip(DisplayText(*hint));
    }
}

void TMainForm::WriteStarterDjFiles() {
    const std::string intros = AppDir() + std::string(kIntroFileName);
    if (!FileExistsCheck(intros)) {
        WriteWholeFile(intros, kStarterIntros);
    }
    const std::string words = AppDir() + std::string(kWordsFileName);
    if (!FileExistsCheck(words)) {
        WriteWholeFile(words, kStarterWords);
    }
}

void TMainForm::AnnounceTrack(const TTrackInfo& info) {
    const std::optional<Announcement> announcement = Announcements.PrepareAnnouncement(
        info, djmode->isChecked(),
        CdTrack > 0 ? MediaPlayer1->TrackLength(CdTrack) : MediaPlayer1->Length(),
        AppDir() + std::string(kIntroFileName));
    if (!announcement) {
        return;
    }
    const QString caption = trknam->text();
    if (announcement->held) {
        trknam->setText(DisplayText(announcement->text));
        trknam->repaint();
    }
    SpVoice1->Speak(announcement->speech);
    if (announcement->held) {
        SpVoice1->WaitUntilDone(kSpeechWaitMs);
        trknam->setText(caption);
    }
}

void TMainForm::SpeakBackAnnouncement() {
    const std::string speech = Announcements.TakeBackAnnouncement(djmode->isChecked());
    if (speech.empty()) {
        return;
    }
    SpVoice1->Speak(speech);
    SpVoice1->WaitUntilDone(kSpeechWaitMs);
}

void TMainForm::ChooseRandomVoice() {
    const int count = Voices.Count();
    const int index = count > 0 ? RandomDraw() % count : 0;
    SpVoice1->SetVoice(Voices.Item(index));
}

void TMainForm::LoadJingles() {
    Jingles.LoadJingles(AppDir() + "Jingles/", AudioMasks);
    // Each jingle is measured once, in the background, to be levelled like a track.
    if (Sound.level) {
        for (const std::string& name : Jingles.JingleFiles) {
            const std::string path = Jingles.JingleDir + name;
            if (!Loudness().Known(path)) {
                Loudness().Measure(path);
            }
        }
    }
}

void TMainForm::PlayJingles() {
    if (CheckBox1->isChecked() || !jingleit->isChecked() || Jingles.Count() == 0 ||
        OrderPos >= Count()) {
        return;
    }
    PlayingJingles = true;
    const QString caption = trknam->text();
    bool played = false;
    for (const std::string& path : Jingles.NextBreak()) {
        if (Closing) {
            break;
        }
        if (FileExistsCheck(path)) {
            MediaPlayer1->SetFileName(path);
            trknam->setText(DisplayText(path));
            trknam->repaint();
            played = true;
            try {
                MediaPlayer1->Open();
                LevelMedium(path);
                MediaPlayer1->SetNotify(false);
                MediaPlayer1->Play();
                // Until it has been heard to its end; but no longer than its
                // length (as the control tells it) from its first sound, which
                // may come after what is still to be heard before it.
                const int64_t length = MediaPlayer1->Length();
                const int64_t limit = (length > 0 ? length : kUnknownJingleMs) + kJingleSlackMs;
                QElapsedTimer clock;
                clock.start();
                while (MediaPlayer1->Sounding() &&
                       (MediaPlayer1->Position() == 0 || clock.elapsed() < limit)) {
                    if (MediaPlayer1->Position() == 0) {
                        clock.restart();
                    }
                    WaitWithMessages(20);
                }
            } catch (const std::exception&) {
                // A jingle that cannot be played is passed over without a message.
            }
        }
        QCoreApplication::processEvents();
    }
    if (played && !Closing) {
        // The finished track comes back, at its start as after any track end, so
        // that the display, a resume position saved now and the seamless loop
        // concern the track and not the last jingle.
        MediaPlayer1->SetFileName(LastStartedFile);
        try {
            MediaPlayer1->Open();
            LevelMedium(LastStartedFile);
        } catch (const std::exception&) {
            MediaPlayer1->Close();
        }
        trknam->setText(caption);
    }
}

void TMainForm::djmodeContextPopup() {
    OpenDocument(AppDir() + std::string(kIntroFileName));
}

void TMainForm::jingleitContextPopup() {
    OpenDocument(Jingles.JingleDir);
}

void TMainForm::TagPlaylist() {
    if (TagText.empty()) {
        return;
    }
    for (const std::string& file : Playlist) {
        WriteTag(file, TagText);
    }
}
