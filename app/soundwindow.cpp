#include "app/soundwindow.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

QDoubleSpinBox* NumberBox(double low, double high, double step, const char* suffix) {
    auto* box = new QDoubleSpinBox;
    box->setRange(low, high);
    box->setSingleStep(step);
    box->setDecimals(1);
    box->setSuffix(QString::fromLatin1(suffix));
    return box;
}

}  // namespace

TSoundWindow::TSoundWindow(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("ZURezoza - Sound"));
    setObjectName(QStringLiteral("soundwindow"));

    auto* sound = new QGroupBox(QStringLiteral("Sound"));
    auto* soundForm = new QFormLayout(sound);
    Level = new QCheckBox(QStringLiteral("Play every track at one loudness"));
    LevelTarget = NumberBox(-40, -5, 1, " LUFS");
    Duck = new QCheckBox(QStringLiteral("Lower the music while the voice speaks"));
    DuckDb = NumberBox(0, 40, 1, " dB");
    Segue = new QCheckBox(QStringLiteral("Leave out the silence at the ends of tracks"));
    SilenceDb = NumberBox(-90, -10, 1, " dBFS");
    Crossfade = NumberBox(0, 10, 0.5, " s");
    DeadAir = NumberBox(0, 3600, 1, " s");
    DeadAir->setSpecialValueText(QStringLiteral("off"));
    soundForm->addRow(Level);
    soundForm->addRow(QStringLiteral("Target loudness"), LevelTarget);
    soundForm->addRow(Duck);
    soundForm->addRow(QStringLiteral("Music under the voice"), DuckDb);
    soundForm->addRow(Segue);
    soundForm->addRow(QStringLiteral("Silence is below"), SilenceDb);
    soundForm->addRow(QStringLiteral("Crossfade"), Crossfade);
    soundForm->addRow(QStringLiteral("End a silent track after"), DeadAir);

    auto* broadcast = new QGroupBox(QStringLiteral("Broadcast"));
    auto* broadcastForm = new QFormLayout(broadcast);
    Url = new QLineEdit;
    Url->setPlaceholderText(QStringLiteral("icecast://source:password@host:8000/live.ogg"));
    Bitrate = new QSpinBox;
    Bitrate->setRange(8, 512);
    Bitrate->setSuffix(QStringLiteral(" kbit/s"));
    StationName = new QLineEdit;
    Genre = new QLineEdit;
    Description = new QLineEdit;
    Local = new QCheckBox(QStringLiteral("Play here too"));
    broadcastForm->addRow(QStringLiteral("Server"), Url);
    broadcastForm->addRow(QStringLiteral("Bit rate"), Bitrate);
    broadcastForm->addRow(QStringLiteral("Station name"), StationName);
    broadcastForm->addRow(QStringLiteral("Genre"), Genre);
    broadcastForm->addRow(QStringLiteral("Description"), Description);
    broadcastForm->addRow(Local);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(sound);
    layout->addWidget(broadcast);
    layout->addWidget(buttons);
}

void TSoundWindow::Show(const SoundSettings& s) {
    shown_ = s;
    Level->setChecked(s.level);
    LevelTarget->setValue(s.levelTarget);
    Duck->setChecked(s.duck);
    DuckDb->setValue(s.duckDb);
    Segue->setChecked(s.segue);
    SilenceDb->setValue(s.silenceDb);
    Crossfade->setValue(s.crossfade);
    DeadAir->setValue(s.deadAir);
    Url->setText(QString::fromStdString(s.url));
    Bitrate->setValue(s.bitrate);
    StationName->setText(QString::fromStdString(s.name));
    Genre->setText(QString::fromStdString(s.genre));
    Description->setText(QString::fromStdString(s.description));
    Local->setChecked(s.local);
}

SoundSettings TSoundWindow::Settings() const {
    SoundSettings s = shown_;
    s.level = Level->isChecked();
    s.levelTarget = LevelTarget->value();
    s.duck = Duck->isChecked();
    s.duckDb = DuckDb->value();
    s.segue = Segue->isChecked();
    s.silenceDb = SilenceDb->value();
    s.crossfade = Crossfade->value();
    s.deadAir = DeadAir->value();
    s.url = Url->text().trimmed().toStdString();
    s.bitrate = Bitrate->value();
    s.name = StationName->text().trimmed().toStdString();
    s.genre = Genre->text().trimmed().toStdString();
    s.description = Description->text().trimmed().toStdString();
    s.local = Local->isChecked();
    return s;
}

bool EditSoundSettings(QWidget* parent, SoundSettings& settings) {
    TSoundWindow window(parent);
    window.Show(settings);
    if (window.exec() != QDialog::Accepted) {
        return false;
    }
    settings = window.Settings();
    return true;
}
