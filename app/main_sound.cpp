// The player's sound on the main window: the settings of "sound.ini" and the
// levelling of tracks, jingles and the voice.
#include <QPointer>
#include <cstdio>

#include "app/levelling.h"
#include "app/main.h"
#include "app/soundsettings.h"
#include "app/soundwindow.h"
#include "platform/cdaudio.h"
#include "platform/loudness.h"
#include "platform/mediaplayer.h"
#include "platform/soundoutput.h"
#include "support/files.h"
#include "support/paths.h"

namespace {

// How many tracks of the play order after the current one are measured ahead.
constexpr int kMeasuredAhead = 3;

// How much of a track not yet measured gives the estimate it plays at.
constexpr double kEstimateSeconds = 8;

// What a track not yet measured is taken to be until its estimate is known
// (some ms, usually before its first sound is heard): today's typical master.
constexpr double kTypicalLoudness = -14;

}  // namespace

void TMainForm::LoadSoundSettings() {
    const std::string file = SoundSettingsFile(SettingsFile());
    if (!FileExistsCheck(file)) {
        // Written once, so that there is a file to look at and change.
        WriteWholeFile(file, FormatSoundSettings(SoundSettings()));
    }
    std::vector<std::string> complaints;
    Sound = ParseSoundSettings(ReadWholeFile(file), &complaints);
    for (const std::string& complaint : complaints) {
        std::fprintf(stderr, "zurezoza: %s\n", complaint.c_str());
    }
    ApplySoundSettings();
}

void TMainForm::ApplySoundSettings() {
    SpVoice1->SetLevelTarget(Sound.level ? std::optional<double>(Sound.levelTarget)
                                         : std::nullopt);
    SoundOutput::Instance().SetDucking(Sound.duck ? Sound.duckDb : 0);
    // From the next track on.
    SoundFeed::Silence silence;
    silence.thresholdDb = Sound.silenceDb;
    silence.trim = Sound.segue;
    silence.deadAirSeconds = Sound.deadAir;
    silence.crossfadeSeconds = Sound.crossfade;
    MediaPlayer1->SetSilence(silence);
    ApplyBroadcast();
}

void TMainForm::SaveSoundSettings() {
    WriteWholeFile(SoundSettingsFile(SettingsFile()), FormatSoundSettings(Sound));
}

void TMainForm::ShowSoundWindow() {
    if (EditSoundSettings(this, Sound)) {
        SaveSoundSettings();
        ApplySoundSettings();
    }
}

LoudnessStore& TMainForm::Loudness() {
    if (!LoudnessKept) {
        LoudnessKept = std::make_unique<LoudnessStore>(UserDataDir() + "loudness.txt");
    }
    return *LoudnessKept;
}

void TMainForm::LevelMedium(const std::string& file) {
    if (!Sound.level || IsCdTrackFileName(file)) {
        MediaPlayer1->SetGain(1.0);
        return;
    }
    if (const std::optional<double> gainDb = TrackGainDb(file, Sound.levelTarget, Loudness())) {
        MediaPlayer1->SetGain(LinearGain(*gainDb));
        return;
    }
    // Not measured yet: the next time it is. The track does not wait: it
    // starts at the gain of a typical track, and its first seconds, decoded
    // off the window's thread in some ms, set its own.
    Loudness().Measure(file);
    const double target = Sound.levelTarget;
    MediaPlayer1->SetGain(LinearGain(LevellingGainDb(kTypicalLoudness, target)));
    if (!Estimate) {
        Estimate = std::make_unique<LoudnessEstimate>();
    }
    const QPointer<TMainForm> self(this);
    Estimate->Start(file, kEstimateSeconds, [self, file, target](std::optional<double> estimate) {
        if (!estimate) {
            return;
        }
        QMetaObject::invokeMethod(
            self.data(),
            [self, file, estimate, target] {
                if (self && self->MediaPlayer1->FileName() == file && self->MediumOpen()) {
                    self->MediaPlayer1->SetGain(LinearGain(LevellingGainDb(*estimate, target)));
                }
            },
            Qt::QueuedConnection);
    });
}

void TMainForm::MeasureAhead() {
    if (!Sound.level || Count() == 0) {
        return;
    }
    // The next tracks of the play order, the nearest measured first.
    for (int ahead = kMeasuredAhead; ahead >= 1; --ahead) {
        const auto position = static_cast<size_t>((OrderPos + ahead) % Count());
        const std::string& file = Playlist[static_cast<size_t>(PlayOrder[position])];
        if (!IsCdTrackFileName(file) && !Loudness().Known(file)) {
            Loudness().Measure(file);
        }
    }
}
