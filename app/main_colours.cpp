// The drifting gradient, its speed and step, and the volume bar kept in line with
// the mixer line of the current medium.
#include <QLabel>
#include <QSlider>

#include "app/blendpaint.h"
#include "app/main.h"
#include "dialogs/kqdlgsrc.h"
#include "platform/mixer.h"

namespace {

// Channels are stored blue, green, red, so they are reversed into QColor's order: {10, 20, 30}
// gives red 30, green 20, blue 10.
QColor FromChannels(const std::array<int, 3>& blueGreenRed) {
    return QColor(blueGreenRed[2], blueGreenRed[1], blueGreenRed[0]);
}

// Asks for a whole number from 1 to 100; `value` keeps its old value otherwise.
void AskForPercent(const char* caption, const char* prompt, int& value) {
    // The current value is offered as the starting text, and any answer outside 1 to 100 leaves it
    // unchanged.
    std::string text = std::to_string(value);
    const int64_t answer = AskForNumber(caption, prompt, text);
    if (answer >= 1 && answer <= 100) {
        value = static_cast<int>(answer);
    }
}

}  // namespace

void TMainForm::CycleColours() {
    // The gradient is repainted only when the channels changed or on tick 1.
    if (CycleColourChannels(Colours, ColourSpeed, ColourStep, ColourCyclingOff) ||
        Colours.ticks == 1) {
        zBlendPaint1->SetColours(FromChannels(Colours.start), FromChannels(Colours.end));
    }
    const MixerLine& line =
        MixerLineOf(CdTrack > 0 ? MixerLineType::CdAudio : MixerLineType::WaveOutput);
    if (VolumeRefreshTick(Colours.ticks) && line.HasVolumeControl()) {
        // While VolumeSyncing is set, volbarChange returns at once, so a bar position read from
        // the line is not written back to it.
        VolumeSyncing = true;
        volbar->setValue(
            VolumeBarPosition(line.Left(), line.Right(), line.Minimum(), line.Maximum()));
        VolumeSyncing = false;
    }
}

void TMainForm::volbarChange() {
    // Uses the same line as CycleColours: CD audio while a CD track is current, wave output
    // otherwise.
    MixerLine& line = MixerLineOf(CdTrack > 0 ? MixerLineType::CdAudio : MixerLineType::WaveOutput);
    if (VolumeSyncing || !line.HasVolumeControl()) {
        return;
    }
    const int value = MixerValueFor(volbar->value(), line.Minimum(), line.Maximum());
    // Both channels get the same value.
    line.SetValues(value, value);
}

void TMainForm::Label2Click() {
    AskForPercent("ZURezoza - Specify Colour Change Speed",
                  "Enter a Number Between 1 and 100 (Smaller is Faster) :-", ColourSpeed);
}

void TMainForm::Label3Click() {
    AskForPercent("ZURezoza - Specify Colour Change Step Size",
                  "Enter a Number Between 1 and 100 :-", ColourStep);
}

void TMainForm::Label2ContextPopup() {
    ColourCyclingOff = !ColourCyclingOff;
}
