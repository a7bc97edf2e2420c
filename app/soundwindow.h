// The Sound window: shows the sound's settings (sound.ini) and lets the user
// change them. Reached from the main window with Ctrl+S or a right-click on
// the volume bar.
#pragma once

#include <QDialog>

#include "app/soundsettings.h"

class QCheckBox;
class QDoubleSpinBox;
class QLineEdit;
class QSpinBox;

class TSoundWindow : public QDialog {
    Q_OBJECT

public:
    explicit TSoundWindow(QWidget* parent = nullptr);

    // Shows `settings` in the controls, and reads them back.
    void Show(const SoundSettings& settings);
    SoundSettings Settings() const;

    // The controls, for the keys they stand for.
    QCheckBox* Level;
    QDoubleSpinBox* LevelTarget;
    QCheckBox* Duck;
    QDoubleSpinBox* DuckDb;
    QCheckBox* Segue;
    QDoubleSpinBox* SilenceDb;
    QDoubleSpinBox* Crossfade;
    QDoubleSpinBox* DeadAir;
    QLineEdit* Url;
    QSpinBox* Bitrate;
    QLineEdit* StationName;
    QLineEdit* Genre;
    QLineEdit* Description;
    QCheckBox* Local;

private:
    SoundSettings shown_;
};

// Shows the Sound window modal over `parent` with `settings`; true with the
// changed settings in `settings` when the user confirmed them.
bool EditSoundSettings(QWidget* parent, SoundSettings& settings);
