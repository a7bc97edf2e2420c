// The disc information window: the freeDB entry of the disc in the drive, and
// the progress of a look-up while it runs. Its memo is the player's only store
// of freeDB data. Created once at start, never destroyed; hidden between uses.
#pragma once

#include <QWidget>
#include <string>

class QPlainTextEdit;

class Tdscinf : public QWidget {
    Q_OBJECT

public:
    explicit Tdscinf(QWidget* parent = nullptr);

    // The memo's text as bytes, lines ending in CR LF: the disc information text.
    std::string DiscText() const;

    // Replaces the memo's lines and puts the caret at the start, in view.
    void SetDiscText(const std::string& text);

    QPlainTextEdit* Memo1;
};

extern Tdscinf* dscinf;
