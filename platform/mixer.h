// The mixer lines of the player: "wave output" (media files, jingles, speech,
// the sound loop) and "CD audio" (CD tracks).
//
// A line is the player's own playback volume on the pipelines that use it, which
// is what the desktop's sound server shows as the application's volume. Changes
// made there come back to the line and are announced through Changed. Values are
// 0..65535 for the left and the right channel; playback uses their mean.
// User-interface thread only.
#pragma once

#include <QObject>

enum class MixerLineType { WaveOutput, CdAudio };

class MixerLine : public QObject {
    Q_OBJECT

public:
    explicit MixerLine(QObject* parent = nullptr) : QObject(parent) {}

    bool HasVolumeControl() const { return true; }
    int Minimum() const { return 0; }
    int Maximum() const { return 65535; }
    int Left() const { return left_; }
    int Right() const { return right_; }

    // Sets both channels (clamped to the bounds); applied, and announced, only
    // when they differ from the current values.
    void SetValues(int left, int right);

    // The volume for playback, 0.0 to 1.0.
    double Level() const;

    // A pipeline of this line reports that the sound server set its volume to
    // `level` (0.0 to 1.0): both channels follow.
    void TakeOutsideLevel(double level);

signals:
    void Changed();

private:
    int left_ = 65535;
    int right_ = 65535;
};

// The line of the given type; it lives as long as the process.
MixerLine& MixerLineOf(MixerLineType type);
