/*
 * Builds the main window. The constructor creates every control at a fixed place on a gradient
 * panel, sets the timer intervals, registers the form as the application's main window, restores
 * its position and options from the settings file, and starts Timer5 only. Right-clicks on the
 * filtered controls, and left-clicks on some labels and the caption, go through eventFilter to the
 * form's handlers; no menus are shown. Closing the window asks FormCloseQuery. SetHint is shared
 * for tooltips across the program.
 */
#include "app/main.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStyle>

#include "app/blendpaint.h"
#include "app/captionlabel.h"
#include "app/helptext.h"
#include "app/levelling.h"
#include "app/playlist.h"
#include "app/settings.h"
#include "cd/httpdownload.h"
#include "platform/broadcast.h"
#include "platform/httpclient.h"
#include "platform/loudness.h"
#include "platform/mediaplayer.h"
#include "platform/soundoutput.h"
#include "platform/textcodec.h"
#include "platform/windowlist.h"
#include "support/fields.h"
#include "support/files.h"
#include "support/paths.h"

// Cleared by the destructor only while it still points at that form.
TMainForm* MainForm = nullptr;

namespace {

constexpr int kClientWidth = 632;
constexpr int kClientHeight = 118;

QFont Font(const char* family, int points, bool bold = false) {
    QFont font(QString::fromLatin1(family), points);
    font.setBold(bold);
    return font;
}

// A label at a fixed place, sized to its text unless a size is given.
QLabel* MakeLabel(QWidget* parent, const char* name, const char* caption, int left, int top,
                  const QFont& font) {
    auto* label = new QLabel(QString::fromLatin1(caption), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(font);
    label->move(left, top);
    // The label is sized to its caption. The value labels created with an empty caption start at
    // the size of empty text.
    label->adjustSize();
    return label;
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const char* caption, int left, int top,
                        const QFont& font) {
    auto* box = new QCheckBox(QString::fromLatin1(caption), parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setFont(font);
    box->move(left, top);
    box->adjustSize();
    return box;
}

// A control without a caption of its own (an icon-only button, a track bar)
// carries the first line of its hint as its accessible name, so that screen
// readers and automation can find it.
void SetHintAndName(QWidget* widget, const char* hint) {
    SetHint(widget, hint);
    // section('\n', 0, 0) takes the first line, so the volume bar is named "Adjusts Playback
    // Volume".
    widget->setAccessibleName(widget->toolTip().section('\n', 0, 0));
}

}  // namespace

void SetHint(QWidget* widget, std::string_view hint) {
    // CR LF becomes LF, so the hint breaks into lines in the tooltip.
    const QString text = DisplayText(hint).replace(QStringLiteral("\r\n"), "\n");
    widget->setToolTip(text);
    // A tooltip stays up for 7000 ms.
    widget->setToolTipDuration(7000);
}

TMainForm::TMainForm(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      PlayOrder(kMaxPlaylistEntries, 0) {
    setObjectName(QStringLiteral("MainForm"));
    // Until start-up has run, the caption must not begin with "ZURezoza ", so
    // that the search for a running instance never finds this window.
    setWindowTitle(QStringLiteral("Not Yet ZURezoza by Kestrin"));
    setFont(Font("MS Sans Serif", 8));
    // The fixed size, together with the fixed-size hint, keeps the user from resizing the window.
    setFixedSize(kClientWidth, kClientHeight);
    CreateControls();
    CreateTimers();
    SetApplicationMainWindow(this);
    PlaceWindow();
    // Only Timer5 runs from construction; the other four are left stopped here.
    Timer5.start();
}

TMainForm::~TMainForm() {
    // The THttpCli made in CreateControls is a child of this widget, and it is unregistered here
    // before the widget tears it down.
    SetHttpClient(nullptr);
    if (Broadcast) {
        // The sound output's broadcaster is reset only when Broadcast is set.
        SoundOutput::Instance().SetBroadcaster(nullptr);
    }
    if (MainForm == this) {
        MainForm = nullptr;
    }
}

void TMainForm::CreateControls() {
    Panel1 = new QFrame(this);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setLineWidth(2);
    // The panel covers the whole client area. Its 2-pixel sunken frame makes contentsRect smaller,
    // which is why places are shifted later.
    Panel1->setGeometry(0, 0, kClientWidth, kClientHeight);
    zBlendPaint1 = new TzBlendPaint(Panel1);
    zBlendPaint1->setObjectName(QStringLiteral("zBlendPaint1"));
    // The gradient fills the area inside the bevel, and every control below is its child.
    zBlendPaint1->setGeometry(Panel1->contentsRect());
    QWidget* p = zBlendPaint1;
    const QPoint origin = Panel1->contentsRect().topLeft();
    // Places are given in the window's client coordinates.
    auto at = [origin](QWidget* w, int left, int top) {
        // For an origin of (2, 2), the client place (6, 6) becomes (4, 4) in gradient coordinates.
        w->move(left - origin.x(), top - origin.y());
    };

    BitBtn1 = new QPushButton(p);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    BitBtn1->setGeometry(6, 6, 25, 25);
    SetHintAndName(
        BitBtn1,
        "Open Media File(s)\r\nUse Repeatedly to Build a List\r\nRight-Click to Clear the List");

    MediaPlayer1 = new TMediaPlayer(p);
    MediaPlayer1->setObjectName(QStringLiteral("MediaPlayer1"));
    MediaPlayer1->setGeometry(33, 6, 197, 25);

    // One line, its middle left out when too long (the whole text in the tooltip).
    trknam = new CaptionLabel(QStringLiteral(" / "), p);
    trknam->setObjectName(QStringLiteral("trknam"));
    trknam->setFont(Font("Arial", 9, true));
    trknam->setGeometry(7, 36, 480, 33);
    trknam->setAlignment(Qt::AlignCenter);
    // Plain text keeps a track name that looks like markup from being read as markup.
    trknam->setTextFormat(Qt::PlainText);
    SetHint(trknam, "Click to View Playlist");

    const QFont small = Font("Times New Roman", 8);
    Label10 = MakeLabel(p, "Label10", "Seek Bar :-", 8, 71, small);
    zKnob1 = new QSlider(Qt::Horizontal, p);
    zKnob1->setObjectName(QStringLiteral("zKnob1"));
    zKnob1->setGeometry(5, 84, 286, 19);
    // The slider runs 0..1000, so one step is a thousandth of the track.
    zKnob1->setRange(0, 1000);
    zKnob1->setPageStep(10);
    zKnob1->setTickInterval(20);
    zKnob1->setTickPosition(QSlider::TicksBelow);
    zKnob1->setAccessibleName(QStringLiteral("Seek Bar"));

    Label5 = MakeLabel(p, "Label5", "Played", 296, 4, small);
    SetHint(Label5, "Click to Recall Last Playlist\r\nRight-Click to Reload Current Playlist");
    Label2 = MakeLabel(p, "Label2", "", 332, 4, small);
    SetHint(Label2, "Click to Set Colour Change Speed\r\nRight-Click to Toggle Colour Changing");
    Label6 = MakeLabel(p, "Label6", "Of", 0, 17, small);
    // Moving the label after adjustSize right-aligns "Of" to x = 327, whatever its text width.
    Label6->move(327 - Label6->width(), 17);
    SetHint(Label6, "Click to Store Current Playlist\r\nRight-Click to Restore Saved Playlist");
    Label3 = MakeLabel(p, "Label3", "", 332, 17, small);
    SetHint(Label3, "Click to Set Colour Change Step Size");
    Label7 = MakeLabel(p, "Label7", "Track", 410, 4, small);
    Label7->hide();
    // The position, length and CD track labels show values only; until there
    // are any they are empty, as is the disc identifier's label.
    tnum = MakeLabel(p, "tnum", "", 410, 17, small);
    Label1 = MakeLabel(p, "Label1", "", 443, 4, small);
    Label4 = MakeLabel(p, "Label4", "", 443, 17, small);
    Label8 = MakeLabel(p, "Label8", "Ready", 296, 76, Font("Arial", 8));
    inflab = MakeLabel(p, "inflab", "", 296, 89, Font("Arial", 8));

    const QFont arial = Font("Arial", 8);
    const QFont trebuchet = Font("Trebuchet MS", 8);
    jingleit = MakeCheckBox(p, "jingleit", "&Jingles", 383, 74, arial);
    SetHint(jingleit,
            "Plays 3 Random Jingles Between\r\nTracks from the Jingles Directory\r\noff the "
            "ZURezoza Install Directory.\r\nRight-Click to Explore Jingles Directory.");
    djmode = MakeCheckBox(p, "djmode", "&DJ", 445, 74, arial);
    SetHint(djmode,
            "Announces the next track\r\nif information is available for it.\r\n"
            "Right-Click to edit announcements.");
    CheckBox1 = MakeCheckBox(p, "CheckBox1", "&Loop", 445, 91, arial);
    SetHint(CheckBox1,
            "Repeat Current Track.\r\nRight-Click to Start/Stop\r\nSeamless Loop on just\r\n"
            "the current track if WAV.");
    aspct = MakeCheckBox(p, "aspct", "&Keep Aspect Ratio", 500, 3, trebuchet);
    // The aspect box starts ticked. Both video boxes stay hidden until the video window shows
    // them.
    aspct->setChecked(true);
    aspct->hide();
    wndsz = MakeCheckBox(p, "wndsz", "&Keep Window Size", 500, 22, trebuchet);
    wndsz->hide();
    Label9 = MakeLabel(p, "Label9", "Volume :-", 500, 41, small);
    // The broadcast's state, beside the volume's caption while there is one.
    airlab = MakeLabel(p, "airlab", "", 550, 41, small);
    // The label reaches the window's right edge less an 8-pixel margin: 632 - 550 - 8 = 74 pixels.
    airlab->setFixedWidth(kClientWidth - 550 - 8);
    airlab->hide();
    volbar = new QSlider(Qt::Horizontal, p);
    volbar->setObjectName(QStringLiteral("volbar"));
    volbar->setGeometry(500, 56, 118, 19);
    // The 0..100 range matches the positions VolumeBarPosition returns.
    volbar->setRange(0, 100);
    volbar->setSingleStep(2);
    volbar->setPageStep(10);
    volbar->setTickInterval(5);
    SetHintAndName(volbar, "Adjusts Playback Volume\r\nRight-Click for the Sound Settings");

    rndit = new QPushButton(p);
    rndit->setObjectName(QStringLiteral("rndit"));
    rndit->setFont(trebuchet);
    rndit->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    rndit->setGeometry(500, 79, 25, 25);
    SetHintAndName(rndit, "Randomise Playlist Order\r\nRight-Click to Change Step Size");
    infobtn = new QPushButton(QStringLiteral("&Show Info"), p);
    infobtn->setObjectName(QStringLiteral("infobtn"));
    infobtn->setFont(trebuchet);
    infobtn->setGeometry(525, 79, 94, 25);
    SetHint(infobtn, kInfoButtonHint);

    // Places above were given in client coordinates; the panel's bevel shifts them.
    for (QWidget* child : p->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Only direct children are shifted; the widgets inside a child such as MediaPlayer1 keep
        // their own coordinates. Every setGeometry and move above must be in client coordinates
        // for this shift to come out right.
        at(child, child->x(), child->y());
    }
    // A click leaves the keyboard with the window (its keys: main_input.cpp);
    // Tab still reaches every control.
    for (QWidget* control : p->findChildren<QWidget*>()) {
        if (control->focusPolicy() != Qt::NoFocus) {
            // Controls that took focus on a click now take it only by Tab. The window itself keeps
            // StrongFocus, so its keys keep working after a click.
            control->setFocusPolicy(Qt::TabFocus);
        }
    }
    setFocusPolicy(Qt::StrongFocus);
    setFocus();
    setAcceptDrops(true);

    for (QWidget* w : {static_cast<QWidget*>(BitBtn1), static_cast<QWidget*>(trknam),
                       static_cast<QWidget*>(zKnob1), static_cast<QWidget*>(Label5),
                       static_cast<QWidget*>(Label6), static_cast<QWidget*>(CheckBox1),
                       static_cast<QWidget*>(rndit), static_cast<QWidget*>(Label2),
                       static_cast<QWidget*>(Label3), static_cast<QWidget*>(infobtn),
                       static_cast<QWidget*>(djmode), static_cast<QWidget*>(jingleit),
                       static_cast<QWidget*>(volbar)}) {
        // These 13 controls get their right-clicks and label clicks through eventFilter. Label3 is
        // filtered for its left click, but it has no right-click action.
        w->installEventFilter(this);
    }
    connect(BitBtn1, &QPushButton::clicked, this, &TMainForm::FileOpen);
    connect(rndit, &QPushButton::clicked, this, &TMainForm::rnditClick);
    connect(infobtn, &QPushButton::clicked, this, &TMainForm::infobtnClick);
    connect(volbar, &QSlider::valueChanged, this, &TMainForm::volbarChange);
    // SeekBarSyncing is set while the program itself moves the slider to follow playback, so that
    // move is not taken for a user seek.
    connect(zKnob1, &QSlider::valueChanged, this, [this] {
        if (!SeekBarSyncing) {
            zKnob1Change();
        }
    });
    // doDefault is passed on by reference, so MediaPlayer1Click can change it for the player.
    MediaPlayer1->OnClick = [this](TMediaPlayer*, MediaButton button, bool& doDefault) {
        MediaPlayer1Click(button, doDefault);
    };
    MediaPlayer1->OnNotify = [this](TMediaPlayer*) { MediaPlayer1Notify(); };
    SpVoice1 = new TSpVoice(this);
    HttpCli1 = new THttpCli(this);
}

void TMainForm::CreateTimers() {
    const std::pair<QTimer*, int> timers[] = {
        {&Timer1, kTimer1Ms}, {&Timer2, 207}, {&Timer3, 250}, {&Timer4, 1200000}, {&Timer5, 200}};
    for (const auto& [timer, interval] : timers) {
        timer->setInterval(interval);
    }
    connect(&Timer1, &QTimer::timeout, this, &TMainForm::Timer1Timer);
    connect(&Timer2, &QTimer::timeout, this, &TMainForm::Timer2Timer);
    connect(&Timer3, &QTimer::timeout, this, &TMainForm::Timer3Timer);
    connect(&Timer4, &QTimer::timeout, this, &TMainForm::ChooseRandomVoice);
    connect(&Timer5, &QTimer::timeout, this, &TMainForm::Timer5Timer);
}

std::string TMainForm::SettingsFile() const {
    return AppSettingsFile();
}

void TMainForm::PlaceWindow() {
    ScreenArea screen;
    ScreenArea available;
    // With no primary screen, both areas keep their default values.
    if (const QScreen* display = QGuiApplication::primaryScreen()) {
        const QRect whole = display->geometry();
        const QRect free = display->availableGeometry();
        screen = {whole.left(), whole.top(), whole.width(), whole.height()};
        available = {free.left(), free.top(), free.width(), free.height()};
    }
    const Settings defaults = DefaultPlacement(screen, available, width(), height());
    const std::string text = TrimText(ReadWholeFile(SettingsFile()));
    // An empty or all-blank settings file means the defaults. Otherwise ParseSettings reads the
    // text, with the defaults to fall back on.
    const Settings settings =
        text.empty() ? defaults : ParseSettings(text, defaults, screen, width(), height());
    move(settings.left, settings.top);
    djmode->setChecked(settings.dj);
    CheckBox1->setChecked(settings.loop);
    jingleit->setChecked(settings.jingles);
    ColourSpeed = settings.colourSpeed;
    ColourStep = settings.colourStep;
}

void TMainForm::ShowCaption() {
    // With an empty list the title stays as it was, such as the "Not Yet" title, which the
    // running-instance search does not match.
    if (Playlist.empty()) {
        return;
    }
    // The clamp keeps an out-of-range OrderPos from indexing past PlayOrder. OrderPos 7 with a
    // count of 5 shows as "ZURezoza 5/5 …".
    const int32_t position = std::clamp<int32_t>(OrderPos, 0, Count() - 1);
    setWindowTitle(
        DisplayText("ZURezoza " + std::to_string(position + 1) + "/" + std::to_string(Count()) +
                    " " + Playlist[static_cast<size_t>(PlayOrder[static_cast<size_t>(position)])]));
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    // Every context-menu event on a filtered control ends here. Its handler runs and true is
    // returned, so no menu appears, even for Label3, which has no handler.
    if (event->type() == QEvent::ContextMenu) {
        // A right-click runs the control's action; no menu is shown.
        if (watched == BitBtn1) {
            BitBtn1ContextPopup();
        } else if (watched == trknam) {
            trknamContextPopup();
        } else if (watched == zKnob1) {
            zKnob1ContextPopup();
        } else if (watched == Label5) {
            Label5ContextPopup();
        } else if (watched == Label6) {
            Label6ContextPopup();
        } else if (watched == CheckBox1) {
            CheckBox1ContextPopup();
        } else if (watched == rndit) {
            MediaPlayer1ContextPopup();
        } else if (watched == Label2) {
            Label2ContextPopup();
        } else if (watched == infobtn) {
            ShowCommandLineHelp(this);
        } else if (watched == djmode) {
            djmodeContextPopup();
        } else if (watched == jingleit) {
            jingleitContextPopup();
        } else if (watched == volbar) {
            ShowSoundWindow();
        }
        return true;
    }
    // The action runs on the release of the left button; the press still reaches the label.
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == Label5) {
            Label5Click();
            return true;
        }
        if (watched == Label6) {
            Label6Click();
            return true;
        }
        if (watched == Label2) {
            Label2Click();
            return true;
        }
        if (watched == Label3) {
            Label3Click();
            return true;
        }
        if (watched == trknam) {
            trknamClick();
            return true;
        }
    }
    // All other events go on to the watched control as usual.
    return QWidget::eventFilter(watched, event);
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // FormCloseQuery decides whether to close. Ignoring the event keeps the window open.
    if (FormCloseQuery()) {
        event->accept();
    } else {
        event->ignore();
    }
}
