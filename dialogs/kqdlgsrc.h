// The prompt dialog: a one-line question with an entry that remembers earlier
// answers for the run, OK and Cancel. One instance, created at start, serves
// every question.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>

class QComboBox;
class QLabel;
class QPushButton;

class Tkqgrabstr : public QDialog {
    Q_OBJECT

public:
    explicit Tkqgrabstr(QWidget* parent = nullptr);

    // Asks with `caption` and `prompt`, offering `text`; true for OK with `text`
    // then holding the entry, false for Cancel with `text` unchanged. A question
    // asked while this one is open goes to a plain input box instead.
    bool AskText(const std::string& caption, const std::string& prompt, std::string& text);

    QLabel* Label1;
    QComboBox* Edit1;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Remember(const std::string& text);
};

extern Tkqgrabstr* kqgrabstr;

// Asks for a whole number through kqgrabstr. The number, or 0 with `text` set to
// why there is none: "kqcanx" (cancelled), "kqvoid" (empty), "kqminus" (a minus
// sign not in front, reported), "kqchar" (not a number, reported).
int64_t AskForNumber(const std::string& caption, const std::string& prompt, std::string& text);
