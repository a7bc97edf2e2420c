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
#include <charconv>

#include "platform/textcodec.h"
#include "support/reports.h"

Tkqgrabstr* kqgrabstr = nullptr;

namespace {

constexpr int kClientWidth = 480;
constexpr int kClientHeight = 101;

// Answers this long or longer are returned but not kept in the history.
constexpr size_t kLongestRemembered = 4096;

QFont PixelFont(const char* family, int pixels) {
    QFont font{QString::fromLatin1(family)};
    font.setPixelSize(pixels);
    return font;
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
    Remember(text);
    Edit1->setEditText(DisplayText(text));
    if (exec() != QDialog::Accepted) {
        return false;
    }
    text = BytesOf(Edit1->currentText());
    Remember(text);
    return true;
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
        Edit1->lineEdit()->selectAll();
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
        // Delete in the open list forgets the highlighted answer.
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
