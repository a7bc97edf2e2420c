#include "dialogs/kqdlgsrc.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QEvent>
#include <QFrame>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <charconv>

#include "platform/textcodec.h"
#include "support/fields.h"
#include "support/reports.h"

Tkqgrabstr* kqgrabstr = nullptr;
int32_t LastCodecIndex = -1;

namespace {

constexpr int kClientWidth = 480;
constexpr int kClientHeight = 101;

// The codec chooser is wider: its choices are long.
constexpr int kChooserWidth = 640;

// Answers this long or longer are returned but not kept in the history.
constexpr size_t kLongestRemembered = 4096;

QFont PixelFont(const char* family, int pixels) {
    QFont font{QString::fromLatin1(family)};
    font.setPixelSize(pixels);
    return font;
}

// The wave format text of a record: its members, then each whole 16-bit word
// of its extra bytes, in decimal, separated by commas.
std::string WaveFormatToText(const WaveFormat& format) {
    std::string text =
        std::to_string(format.formatTag) + "," + std::to_string(format.channels) + "," +
        std::to_string(format.samplesPerSec) + "," + std::to_string(format.avgBytesPerSec) + "," +
        std::to_string(format.blockAlign) + "," + std::to_string(format.bitsPerSample) + "," +
        std::to_string(format.extra.size());
    for (size_t i = 0; i + 1 < format.extra.size(); i += 2) {
        const unsigned low = static_cast<unsigned char>(format.extra[i]);
        const unsigned high = static_cast<unsigned char>(format.extra[i + 1]);
        text += "," + std::to_string(low | high << 8);
    }
    return text;
}

template <typename Number>
Number ToNumber(const std::string& text) {
    Number value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

}  // namespace

Tkqgrabstr::Tkqgrabstr(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("kqgrabstr"));

    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("Panel1"));
    frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);

    Label1 = new QLabel(frame);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(PixelFont("Georgia", 12));
    Label1->setTextFormat(Qt::PlainText);
    Label1->setAutoFillBackground(true);
    QPalette labelColours = Label1->palette();
    labelColours.setColor(QPalette::WindowText, QColor(0x80, 0x00, 0x00));  // maroon
    labelColours.setColor(QPalette::Window, QColor(0x00, 0xFF, 0xFF));      // aqua
    Label1->setPalette(labelColours);

    Edit1 = new QComboBox(frame);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setEditable(true);
    Edit1->setFont(PixelFont("Arial", 12));
    Edit1->setMaxVisibleItems(20);
    // Answers enter the history through Remember only, which compares regardless of case.
    Edit1->setInsertPolicy(QComboBox::NoInsert);
    Edit1->setDuplicatesEnabled(false);
    QPalette editColours = Edit1->palette();
    editColours.setColor(QPalette::Text, QColor(0x00, 0x00, 0x80));  // navy
    Edit1->setPalette(editColours);
    // Earlier answers complete what is typed only where the case agrees: a
    // case-blind completer turns a typed "ABC" into an earlier "abc".
    Edit1->completer()->setCaseSensitivity(Qt::CaseSensitive);
    Edit1->installEventFilter(this);
    Edit1->view()->installEventFilter(this);

    BitBtn1 = new QPushButton(QStringLiteral("OK"), frame);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("Cancel"), frame);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    // Only the width may change; the height stays that of the one-line question.
    setMinimumWidth(kClientWidth);
    setFixedHeight(kClientHeight);
    resize(kClientWidth, kClientHeight);
    installEventFilter(this);  // for the Show event, see eventFilter
}

bool Tkqgrabstr::AskText(const std::string& caption, const std::string& prompt, std::string& text) {
    if (isVisible()) {
        // Already asking: a second question must not take over the open one.
        bool ok = false;
        const QString answer =
            QInputDialog::getText(this, DisplayText(caption), DisplayText(prompt),
                                  QLineEdit::Normal, DisplayText(text), &ok);
        if (ok) {
            text = BytesOf(answer);
        }
        return ok;
    }
    setWindowTitle(DisplayText(caption));
    Label1->setText(DisplayText(prompt));
    // As a drop-down list (the codec chooser) the entry offers exactly its
    // items: the text is not added, and the selected item is the answer.
    const bool editable = Edit1->isEditable();
    if (editable) {
        Remember(text);
        Edit1->setEditText(DisplayText(text));
    }
    if (exec() != QDialog::Accepted) {
        return false;
    }
    text = BytesOf(Edit1->currentText());
    if (editable) {
        Remember(text);
    }
    return true;
}

bool Tkqgrabstr::ChooseWaveFormat() {
    const int width = this->width();
    DiscoverCodecFormats();
    if (LastCodecIndex == -1) {
        const auto found = std::find(CodecFormats.begin(), CodecFormats.end(), WaveFormatText);
        LastCodecIndex =
            found != CodecFormats.end() ? static_cast<int32_t>(found - CodecFormats.begin()) : 0;
    }
    Edit1->setEditable(false);
    Edit1->setCurrentIndex(LastCodecIndex < Edit1->count() ? LastCodecIndex : -1);
    resize(kChooserWidth, height());

    std::string choice = CodecChoiceText;
    const bool confirmed = AskText("Choose an Audio Compression Codec :-",
                                   "Select from these discovered on this PC :-", choice);
    // Confirming with nothing to choose from chooses nothing.
    const int index = Edit1->currentIndex();
    const bool chosen = confirmed && index >= 0 && static_cast<size_t>(index) < CodecFormats.size();
    if (chosen) {
        LastCodecIndex = index;
        WaveFormatText = CodecFormats[static_cast<size_t>(index)];
        CodecChoiceText = BytesOf(Edit1->itemText(index));
    }

    Edit1->clear();
    Edit1->setEditable(true);
    // Becoming editable gives the entry a new completer.
    Edit1->completer()->setCaseSensitivity(Qt::CaseSensitive);
    resize(width, height());
    return chosen;
}

void Tkqgrabstr::DiscoverCodecFormats() {
    CodecDriverIds.clear();
    CodecTagCounts.clear();
    CodecFormats.clear();
    Edit1->clear();
    std::string seen = ",";
    if (!AcmDriverEnum([this](int32_t driverId, uint32_t support) {
            return AcmDriverCallback(driverId, support);
        })) {
        Report("ACM Driver Problem");
        return;
    }
    for (size_t i = 0; i < CodecDriverIds.size(); ++i) {
        const auto driverId = ToNumber<int32_t>(CodecDriverIds[i]);
        const auto tagCount = ToNumber<uint32_t>(CodecTagCounts[i]);
        for (uint32_t j = 0; j < tagCount; ++j) {
            const std::optional<CodecFormatTagDetails> tag = AcmFormatTagDetails(driverId, j);
            if (!tag) {
                continue;
            }
            // A tag that two drivers offer is listed for the first of them only.
            const std::string key = std::to_string(tag->formatTag) + ",";
            if (seen.find("," + key) != std::string::npos) {
                continue;
            }
            seen += key;
            CodecTagName = UpperText(TrimText(tag->formatTagName));
            for (uint32_t k = 0; k < tag->standardFormatCount; ++k) {
                if (const auto format = AcmFormatDetails(driverId, tag->formatTag, k)) {
                    AddCodecFormat(*format);
                }
            }
        }
    }
}

bool Tkqgrabstr::AcmDriverCallback(int32_t driverId, uint32_t) {
    if (const std::optional<CodecDriverDetails> driver = AcmDriverDetails(driverId)) {
        CodecDriverIds.push_back(std::to_string(driverId));
        CodecTagCounts.push_back(std::to_string(driver->formatTagCount));
    }
    return true;
}

void Tkqgrabstr::AddCodecFormat(const CodecFormatDetails& formatDetails) {
    const WaveFormat& format = formatDetails.format;
    const std::string display = CodecTagName + " " + formatDetails.description + ", " +
                                RoundToText(format.avgBytesPerSec * 0.001, 1) + " kBytes/s";
    Edit1->addItem(DisplayText(display));
    CodecFormats.push_back(WaveFormatToText(format));
}

void Tkqgrabstr::Remember(const std::string& text) {
    if (text.empty() || text.size() >= kLongestRemembered) {
        return;
    }
    const QString entry = DisplayText(text);
    // MatchFixedString without MatchCaseSensitive compares regardless of case.
    if (Edit1->findText(entry, Qt::MatchFixedString) >= 0) {
        return;
    }
    // Inserting may move the current item; the entry's text stays as it is.
    const QString editText = Edit1->currentText();
    Edit1->insertItem(0, entry);
    Edit1->setEditText(editText);
}

void Tkqgrabstr::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    const int w = width();
    if (auto* frame = findChild<QFrame*>(QStringLiteral("Panel1"), Qt::FindDirectChildrenOnly)) {
        frame->setGeometry(0, 0, w, height());
    }
    Label1->setGeometry(15, 8, w - 30, 18);
    Edit1->setGeometry(15, 32, w - 30, 24);
    BitBtn1->setGeometry(w / 2 - 85, 66, 80, 27);
    BitBtn2->setGeometry(w / 2 + 5, 66, 80, 27);
}

bool Tkqgrabstr::eventFilter(QObject* watched, QEvent* event) {
    if (watched == this && event->type() == QEvent::Show) {
        // Every question starts centred on the main window, with the offered
        // text selected so that typing replaces it.
        if (QWidget* owner = parentWidget()) {
            QRect placed = frameGeometry();
            placed.moveCenter(owner->window()->frameGeometry().center());
            move(placed.topLeft());
        }
        Edit1->setFocus(Qt::OtherFocusReason);
        if (QLineEdit* entry = Edit1->lineEdit()) {
            entry->selectAll();
        }
    } else if (watched == Edit1 && event->type() == QEvent::KeyPress) {
        // Enter answers OK even while an inline completion is pending, which the
        // entry would otherwise take the key for.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            BitBtn1->click();
            return true;
        }
    } else if (watched == Edit1->view() && event->type() == QEvent::KeyPress &&
               static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        // Delete in the open list forgets the highlighted answer; the codec
        // chooser's choices are not answers and stay.
        if (!Edit1->isEditable()) {
            return true;
        }
        const int row = Edit1->view()->currentIndex().row();
        if (row >= 0) {
            const QString editText = Edit1->currentText();
            Edit1->removeItem(row);
            Edit1->setEditText(editText);
        }
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

int64_t AskForNumber(const std::string& caption, const std::string& prompt, std::string& text) {
    if (kqgrabstr == nullptr) {
        kqgrabstr = new Tkqgrabstr();
    }
    std::string answer = text;
    if (!kqgrabstr->AskText(caption, prompt, answer)) {
        text = "kqcanx";
        return 0;
    }
    if (answer.empty()) {
        text = "kqvoid";
        return 0;
    }
    if (answer.find_first_not_of("-0123456789") == std::string::npos) {
        if (answer.find('-', 1) != std::string::npos) {
            Report("Minus Sign in Wrong Place");
            text = "kqminus";
            return 0;
        }
        int64_t value = 0;
        const char* end = answer.data() + answer.size();
        const auto [stop, error] = std::from_chars(answer.data(), end, value);
        if (error == std::errc() && stop == end) {
            text = answer;
            return value;
        }
        // A lone minus sign, or more digits than a number holds.
    }
    Report("Numbers Only Please!");
    text = "kqchar";
    return 0;
}
