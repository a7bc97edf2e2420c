// The prompt dialog: a one-line question with an entry that remembers earlier
// answers for the run, OK and Cancel. One instance, created at start, serves
// every question, and the codec chooser, which turns the entry into a list of
// the sound formats that can be recorded.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/codeccatalogue.h"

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

    // The codec chooser: asks for one of the formats the codec catalogue
    // offers, the one chosen last time preselected (on the first use in the
    // run, the one WaveFormatText names, else the first). True when a format was
    // confirmed; WaveFormatText then holds its wave format text. Cancelling, or
    // confirming an empty list, changes nothing. Empties the history.
    bool ChooseWaveFormat();

    // Fills CodecDriverIds, CodecTagCounts, CodecFormats and the items of Edit1
    // from the catalogue, each format tag listed once (for the first driver that
    // has it). Reports "ACM Driver Problem" when the catalogue is empty.
    void DiscoverCodecFormats();

    // Notes one driver of the catalogue's enumeration; true to go on with the next.
    bool AcmDriverCallback(int32_t driverId, uint32_t support);

    // Adds `formatDetails` as a choice: its display text ("PCM 44.100 kHz, 16 Bit,
    // Stereo, 176.4 kBytes/s", CodecTagName in front) to Edit1's items, its
    // wave format text to CodecFormats.
    void AddCodecFormat(const CodecFormatDetails& formatDetails);

    // The chooser's lists and texts, kept between questions.
    std::vector<std::string> CodecDriverIds;  // signed decimal, in enumeration order
    std::vector<std::string> CodecTagCounts;  // each driver's number of format tags
    std::vector<std::string> CodecFormats;    // wave format text of each item of Edit1
    std::string CodecTagName;                 // the tag being listed, trimmed, upper case
    std::string WaveFormatText;               // in: the first use's preselection; out: the choice
    std::string CodecChoiceText;              // the display text of the last choice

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

// The item of the codec chooser confirmed last in this run; -1 before the first.
extern int32_t LastCodecIndex;

// Asks for a whole number through kqgrabstr. The number, or 0 with `text` set to
// why there is none: "kqcanx" (cancelled), "kqvoid" (empty), "kqminus" (a minus
// sign not in front, reported), "kqchar" (not a number, reported).
int64_t AskForNumber(const std::string& caption, const std::string& prompt, std::string& text);
