// The list chooser: a modal window that shows a list of up to a whole playlist
// (500000 lines), lets the user move through it, find rows by a wildcard or
// "kqre:" search (F2, F3, right click) and choose one with Enter, a double
// click or OK. One instance, created at start, serves every call; the caller
// sizes and places it. User-interface thread only.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QLabel;
class QListView;
class QPushButton;

// The text of the last row search, kept for the whole run so that F3 and the
// next opening of the chooser offer it again.
extern std::string LocateSearchText;

class ChooserRows;

class Tkqchklist : public QDialog {
    Q_OBJECT

public:
    explicit Tkqchklist(QWidget* parent = nullptr);

    // Shows `lines` under `prompt` with ChosenIndex highlighted in the middle of
    // the list, and waits until the window closes. `result` is then the chosen
    // line for OK with a row highlighted, else empty; ChosenIndex tells the row
    // that was highlighted, however the window closed.
    void ChooseFromList(const std::string& caption, const std::string& prompt, std::string& result,
                        const std::vector<std::string>& lines);

    // The row search while the list shows: unless `again`, asks for
    // LocateSearchText first; then highlights the next row that holds it,
    // going round from the last row to the first and ending with the highlighted
    // row itself. A search that finds nothing says so and leaves the highlight.
    void LocateItem(bool again);

    // Before a call the row to highlight (negative for none); after it the row
    // that was highlighted (-1 for none). Never reset by the window.
    int ChosenIndex = -1;

    QLabel* Label1;
    QListView* ListBox1;
    QPushButton* Button2;
    QPushButton* Button3;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool HandleKey(const QKeyEvent& event);
    int HighlightedRow() const;
    void Highlight(int row);

    ChooserRows* rows_;
    // The row to stand in the middle of the list when the window opens; -1 for none.
    int centreRow_ = -1;
};

extern Tkqchklist* kqchklist;
