// The text display window: a long read-only text under a title strip, to read,
// search (through the find dialog), select and print.
//
// One instance, created at start and hidden until the first text; each ShowText
// replaces text, caption, title and options, and closing only hides the window.
// The caller sets size and position before showing a text. User-interface thread
// only; PrintText and a modal ShowText block until their dialog or window closes
// (window events go on meanwhile).
#pragma once

#include <QDialog>
#include <functional>
#include <string>

class QCheckBox;
class QKeyEvent;
class QLabel;
class QPlainTextEdit;
class QPrinter;
class QPushButton;
class QShowEvent;

class Tkqdsply : public QDialog {
    Q_OBJECT

public:
    explicit Tkqdsply(QWidget* parent = nullptr);

    // Shows `text` (bytes) in a window captioned `caption` under the strip
    // `title`. showKeyHint shows the key hint at the strip's right end;
    // showButtons the strip of Find, Find Again, Print and word wrap; fixedFont
    // puts strip and text in a fixed-pitch font of `fontSize` points, else the
    // strip is Times New Roman 9 and the text Tahoma `fontSize`. With `modal`
    // it returns once the user has closed the window, else at once.
    void ShowText(const std::string& caption, const std::string& title, bool showKeyHint,
                  bool showButtons, bool fixedFont, bool modal, int fontSize,
                  const std::string& text);

    // Asks for a printer and prints caption, title and text; only the selected
    // text when the user chose the Selection range and some text is selected.
    void PrintText();

    // Prints, as one job on `printer`, the caption (Times New Roman 12, bold,
    // underlined), the title in the strip's font and the whole text or only the
    // selection in the text's font, with half an inch of margin on every side.
    void PrintTo(QPrinter& printer, bool selectionOnly);

    // The find dialog's keys for the memo (Ctrl+F, F3, Ctrl+A), asked before
    // the window's own keys; true when it took the key. Find and Find Again go
    // through it too, as Ctrl+F and F3. At first it goes to the program's find
    // dialog (kqfind); unset, the memo keeps its own Ctrl+A.
    std::function<bool(QKeyEvent* event, QPlainTextEdit* memo)> SearchKeys;

    QLabel* titls;
    QLabel* Label1;
    QPlainTextEdit* Memo1;
    QWidget* buttonpanel;
    QPushButton* Button1;
    QPushButton* Button2;
    QPushButton* Button3;
    QCheckBox* CheckBox1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void SendSearchKey(int key, Qt::KeyboardModifiers modifiers);
};

extern Tkqdsply* kqdsply;

// Replaces the whole text of `edit`, puts the caret at the start and scrolls it into view.
void SetEditText(QPlainTextEdit* edit, const QString& text);

// Switches word wrap of `memo`, keeping its selection in view: with wrapping
// only the vertical scroll bar shows, without it both.
void SetMemoWordWrap(QPlainTextEdit* memo, bool wrap);
