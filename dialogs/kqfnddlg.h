// The find dialog: searches a multi-line text up or down for a wildcard pattern
// or a "kqre:" expression, and serves as the prompt for a search text elsewhere
// (the list chooser's row search). One instance, created at start, serves the
// whole run and remembers its history of searches, its boxes and the direction.
//
// The edit helpers below work on the text controls the player shows texts in,
// a QPlainTextEdit or a QTextEdit. Their positions count characters of the
// control's text (UTF-16 units) from 0; their lines are the control's own lines,
// the screen lines of wrapped paragraphs when it wraps words. User-interface
// thread only.
#pragma once

#include <QDialog>
#include <string>
#include <variant>

class CompiledRegex;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTextEdit;

// A text control to search in and select from.
using EditControl = std::variant<QPlainTextEdit*, QTextEdit*>;

// The search text of the previous FindNext; a search for the same text again
// starts one character further on.
extern std::string LastSearchText;

class Tkqfind : public QDialog {
    Q_OBJECT

public:
    explicit Tkqfind(QWidget* parent = nullptr);

    // The find dialog for `memo`, with the direction choice; on OK it searches.
    void ShowFindDialog(EditControl memo);

    // Searches `memo` once more for the search text, from the caret in the chosen
    // direction, and selects what it finds. At the end of the text it asks whether
    // to start again from the other end. True when something was found and selected.
    bool FindNext(EditControl memo);

    // To be called first from a memo's key handler: Ctrl+F opens the find
    // dialog, F3 searches again, Ctrl+A selects the whole text. True for a key it
    // handled, which it then clears (`key` = 0) so that the memo does not see it.
    bool HandleSearchKeys(EditControl memo, int& key, Qt::KeyboardModifiers shift);

    // The dialog as a prompt for a search text, with the case boxes shown or
    // hidden. True on OK with a usable text (neither empty nor a bare "kqre:"),
    // which `text` then holds; otherwise `text` stays as it was.
    bool AskSearchText(const std::string& caption, const std::string& prompt, bool showCaseOptions,
                       std::string& text);

    QLabel* Label1;
    QComboBox* fndtxt;
    QCheckBox* mtchcase;
    QCheckBox* mtchwhwrd;
    QCheckBox* regexp;
    QGroupBox* dirgrp;
    QRadioButton* UpButton;
    QRadioButton* DownButton;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    QLabel* Label2;
    QPlainTextEdit* Memox;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SearchTextChanged(const QString& text);
    void RegexpToggled(bool checked);
    void BitBtn1Click();
    void Remember(const QString& text);
    bool SearchDown(EditControl memo, const CompiledRegex& compiled, bool repeat);
    bool SearchUp(EditControl memo, const CompiledRegex& compiled, bool fromBottom);
};

extern Tkqfind* kqfind;

// Selects `length` characters from `start`, scrolls the selection into view
// and, when it then lies more than 5 lines below the first line shown, scrolls
// 5 lines further so that what follows it shows too.
void SelectAndScroll(EditControl edit, int start, int length);

// The 0-based line that holds the start of the selection.
int CaretLine(EditControl edit);
