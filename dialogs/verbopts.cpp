/*
 * Implements the list chooser. ChooseFromList loads a copy of the lines into ChooserRows and shows
 * them in ListBox1, with the row chosen last time highlighted. It runs the dialog modally and
 * hands back the highlighted line's bytes. ChosenIndex carries the choice from one call to the
 * next, and centreRow_ passes it to showEvent, which centres that row once the window has its
 * size. Keys from the list and the buttons go through HandleKey: F2 or a right click asks for a
 * search text through kqfind's prompt, and F3 repeats the search held in LocateSearchText.
 */
#include "dialogs/verbopts.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>

#include "dialogs/kqfnddlg.h"
#include "platform/textcodec.h"
#include "support/launch.h"
#include "support/patterns.h"
#include "support/reports.h"

std::string LocateSearchText;
Tkqchklist* kqchklist = nullptr;

namespace {

// Used both by the delegate and by showEvent to work out how many rows fit; the two must agree for
// the centring to work.
constexpr int kRowHeight = 14;
constexpr int kPromptHeight = 29;

// Every row the same height, so that the list needs the size of one row only
// and a long list opens without measuring its rows.
class FixedRowHeight : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(kRowHeight);
        return size;
    }
};

}  // namespace

// The chooser's copy of the lines. The list asks only for the rows it shows,
// so a whole playlist costs one copy and no conversion up front; the bytes stay
// as they came for the result and the search.
class ChooserRows : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // Resetting the model around the copy makes the view drop its old rows and selection.
    void Assign(const std::vector<std::string>& lines) {
        beginResetModel();
        lines_ = lines;
        endResetModel();
    }

    void Clear() {
        beginResetModel();
        lines_ = {};
        endResetModel();
    }

    const std::vector<std::string>& Lines() const { return lines_; }

    // The rows form a flat list, so a valid parent has no children.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : static_cast<int>(lines_.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) {
            return {};
        }
        // A row is converted for display only when the view asks for it; the stored bytes stay
        // unchanged.
        return DisplayText(lines_[index.row()]);
    }

private:
    std::vector<std::string> lines_;
};

Tkqchklist::Tkqchklist(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("kqchklist"));

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setTextFormat(Qt::PlainText);
    Label1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Label1->setFixedHeight(kPromptHeight);

    rows_ = new ChooserRows(this);
    ListBox1 = new QListView(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    QFont rowFont = ListBox1->font();
    rowFont.setPixelSize(11);
    ListBox1->setFont(rowFont);
    ListBox1->setItemDelegate(new FixedRowHeight(ListBox1));
    ListBox1->setUniformItemSizes(true);
    ListBox1->setModel(rows_);
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListBox1->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    ListBox1->setContextMenuPolicy(Qt::PreventContextMenu);  // a right click searches

    Button2 = new QPushButton(QStringLiteral("&OK"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setDefault(true);
    Button3 = new QPushButton(QStringLiteral("&Cancel"), this);
    Button3->setObjectName(QStringLiteral("Button3"));
    connect(Button2, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button3, &QPushButton::clicked, this, &QDialog::reject);
    // The first click of a double click has already highlighted the row, so answering OK returns
    // that row.
    connect(ListBox1, &QListView::doubleClicked, Button2, &QPushButton::click);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(6, 6, 6, 6);
    buttons->addStretch();
    buttons->addWidget(Button2);
    buttons->addWidget(Button3);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Label1);
    layout->addWidget(ListBox1, 1);
    layout->addLayout(buttons);
    resize(600, 400);

    // The window sees key presses before its controls do.
    for (QWidget* control : {static_cast<QWidget*>(ListBox1), static_cast<QWidget*>(Button2),
                             static_cast<QWidget*>(Button3)}) {
        control->installEventFilter(this);
    }
    // Mouse presses arrive at the viewport rather than the list itself, so the viewport needs its
    // own filter for the right click.
    ListBox1->viewport()->installEventFilter(this);
}

void Tkqchklist::ChooseFromList(const std::string& caption, const std::string& prompt,
                                std::string& result, const std::vector<std::string>& lines) {
    setWindowTitle(DisplayText(caption));
    Label1->setText(DisplayText(prompt));
    rows_->Assign(lines);
    // A choice kept from a longer list may lie past the end of this one, and is then ignored.
    const bool preselect = ChosenIndex >= 0 && ChosenIndex < rows_->rowCount();
    centreRow_ = preselect ? ChosenIndex : -1;
    Highlight(centreRow_);

    const bool ok = exec() == QDialog::Accepted;

    // Stored even after Cancel, so the next call preselects the row highlighted last.
    ChosenIndex = HighlightedRow();
    // The result is empty on Cancel or when no row is highlighted.
    result = ok && ChosenIndex >= 0 ? rows_->Lines()[ChosenIndex] : std::string();
    // The copy is needed only while the window is open; a playlist's worth is large.
    rows_->Clear();
}

void Tkqchklist::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) {
        return;  // restored from minimised: the user's place in the list stays
    }
    BringAppToFront();
    raise();
    activateWindow();
    ListBox1->setFocus(Qt::OtherFocusReason);
    if (centreRow_ >= 0) {
        // The list lays its rows out lazily; the scroll range must be known now,
        // with the height the window has been given.
        ListBox1->doItemsLayout();
        // For example, a viewport 280 pixels high holds 20 rows, so for row 50, row 40 goes to the
        // top and row 50 shows in the middle.
        const int visibleRows = ListBox1->viewport()->height() / kRowHeight;
        const int topRow = std::max(0, centreRow_ - visibleRows / 2);
        ListBox1->scrollTo(rows_->index(topRow), QAbstractItemView::PositionAtTop);
    } else {
        ListBox1->scrollToTop();
    }
}

void Tkqchklist::keyPressEvent(QKeyEvent* event) {
    if (!HandleKey(*event)) {
        QDialog::keyPressEvent(event);
    }
}

bool Tkqchklist::eventFilter(QObject* watched, QEvent* event) {
    // Key presses from the list and buttons go to HandleKey first; a key it does not handle
    // returns false and reaches the control as usual.
    if (event->type() == QEvent::KeyPress && watched != ListBox1->viewport()) {
        return HandleKey(*static_cast<QKeyEvent*>(event));
    }
    if (watched == ListBox1->viewport() && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        // A right press starts a search and is swallowed, so it neither selects a row nor reaches
        // the list.
        LocateItem(false);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

bool Tkqchklist::HandleKey(const QKeyEvent& event) {
    // Meta is not tested, so holding it does not stop F2 or F3.
    const bool plain =
        (event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == 0;
    switch (event.key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            Button2->click();
            return true;
        case Qt::Key_Escape:
            Button3->click();
            return true;
        case Qt::Key_F2:
            if (plain) {
                LocateItem(false);
            }
            // With Shift, Ctrl or Alt held, the key goes on to the control.
            return plain;
        case Qt::Key_F3:
            if (plain) {
                LocateItem(true);
            }
            return plain;
        default:
            return false;
    }
}

void Tkqchklist::LocateItem(bool again) {
    if (!ListBox1->isVisible()) {
        return;
    }
    const int highlighted = HighlightedRow();
    const int start = highlighted < 0 ? 0 : highlighted;
    if (!again) {
        if (kqfind == nullptr) {
            // The program creates the find dialog at start; anything else gets one of its own.
            kqfind = new Tkqfind(this);
            connect(kqfind, &QObject::destroyed, [] { kqfind = nullptr; });
        }
        if (!kqfind->AskSearchText("Locate Item", "Enter Search String (can contain * and ?)",
                                   false, LocateSearchText)) {
            return;
        }
    }
    // F3 before any search text has been given does nothing.
    if (LocateSearchText.empty()) {
        return;
    }
    // Compiled once: an invalid expression is reported once and ends the search,
    // rather than being tried on every row.
    const CompiledRegexPtr compiled = CompileFindPattern(LocateSearchText, false);
    if (!compiled) {
        return;
    }
    const std::vector<std::string>& lines = rows_->Lines();
    const int n = static_cast<int>(lines.size());
    // The search starts after the highlighted row and wraps round, so that row is tried last: with
    // 10 rows and row 7 highlighted, the order is 8, 9, 0 and on to 7. With no rows the loop never
    // runs and the text is reported as not found.
    for (int k = 1; k <= n; ++k) {
        const int row = (start + k) % n;
        if (FindCompiled(*compiled, lines[row])) {
            Highlight(row);
            return;
        }
    }
    Report(LocateSearchText + " Not Found");
}

int Tkqchklist::HighlightedRow() const {
    // With single selection there is at most one row; an empty selection gives -1.
    const QModelIndexList selected = ListBox1->selectionModel()->selectedRows();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void Tkqchklist::Highlight(int row) {
    if (row < 0) {
        ListBox1->selectionModel()->clear();
        return;
    }
    const QModelIndex index = rows_->index(row);
    // Making the row current as well as selected moves the keyboard position to it, so the arrow
    // keys go on from there.
    ListBox1->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    ListBox1->scrollTo(index);
}
