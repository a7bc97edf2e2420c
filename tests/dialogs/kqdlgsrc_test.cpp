/*
 * Tests Tkqgrabstr, a modal dialog with a prompt, an editable combo box Edit1 and the buttons
 * BitBtn1 (OK) and BitBtn2 (Cancel), in its two roles. AskText asks for a line of text and keeps a
 * history of answers that ignores case. ChooseWaveFormat turns the same dialog into a fixed list
 * of audio formats from a catalogue, then restores the entry afterwards. Every modal run is worked
 * from inside by a ModalDriver callback, and the Ask and Choose helpers check that the callback
 * really ran. AskForNumber's parsing and reports, AddCodecFormat's texts and an empty catalogue
 * are covered too.
 */
#include "dialogs/kqdlgsrc.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/gstbridge.h"
#include "tests/platform/mediafixtures.h"
#include "tests/testing.h"

namespace {

// Types into the dialog's focused widget as the keyboard would.
void Type(Tkqgrabstr& dialog, const QString& text) {
    // Qt key codes for letters are the upper-case character codes, so the key uses toUpper, while
    // the event text carries the character as typed and keeps its case in the entry.
    for (const QChar c : text) {
        PressKey(dialog.focusWidget(), c.toUpper().unicode(), Qt::NoModifier, QString(c));
    }
}

// Asks with caption "Caption" and prompt "Prompt" while `act` works the dialog.
bool Ask(Tkqgrabstr& dialog, std::string& text, std::function<void(Tkqgrabstr&)> act) {
    // The driver must exist before AskText blocks; driver.ran left false means the dialog never
    // came up modally.
    ModalDriver<Tkqgrabstr> driver(std::move(act));
    const bool ok = dialog.AskText("Caption", "Prompt", text);
    EXPECT_TRUE(driver.ran) << "the prompt never came up";
    return ok;
}

// Puts `answer` in the entry and clicks OK, or clicks Cancel when there is none.
std::function<void(Tkqgrabstr&)> Answer(std::optional<QString> answer) {
    // setEditText puts the answer straight into the combo, with no key presses and so no
    // completion, before clicking OK.
    return [answer](Tkqgrabstr& dialog) {
        if (answer) {
            dialog.Edit1->setEditText(*answer);
            dialog.BitBtn1->click();
        } else {
            dialog.BitBtn2->click();
        }
    };
}

// The combo's items, in order, are the remembered answers.
QStringList History(const Tkqgrabstr& dialog) {
    QStringList items;
    for (int i = 0; i < dialog.Edit1->count(); ++i) {
        items.append(dialog.Edit1->itemText(i));
    }
    return items;
}

}  // namespace

// The dialog has no close button and opens at 480x101. Resizing to 700x300 keeps the height at 101
// and widens the entry with the window, from 450 to 670, always 30 pixels narrower.
TEST(Tkqgrabstr, KeepsItsHeightAndWidensTheEntryWithTheWindow) {
    Tkqgrabstr dialog;
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
    dialog.show();
    QApplication::processEvents();
    EXPECT_EQ(dialog.size(), QSize(480, 101));
    EXPECT_EQ(dialog.Edit1->width(), 450);
    dialog.resize(700, 300);
    QApplication::processEvents();
    EXPECT_EQ(dialog.size(), QSize(700, 101));
    EXPECT_EQ(dialog.Edit1->width(), 670);
    dialog.hide();
}

TEST(Tkqgrabstr, OpensCentredWithTheOfferedTextSelected) {
    QWidget mainWindow;
    mainWindow.setGeometry(100, 120, 900, 640);
    mainWindow.show();
    // Parented to mainWindow, the dialog must open within 40 pixels (Manhattan) of its centre. The
    // second pass leaves the focus on Cancel and the window at (0,0), so reopening must centre the
    // dialog again and give the entry back its focus and full selection.
    Tkqgrabstr dialog(&mainWindow);
    // The second time round the focus was last on a button, and the window was moved.
    for (const char* offered : {"offered", "offered again"}) {
        std::string text = offered;
        EXPECT_TRUE(Ask(dialog, text, [&](Tkqgrabstr& d) {
            EXPECT_EQ(d.windowTitle(), "Caption");
            EXPECT_EQ(d.Label1->text(), "Prompt");
            EXPECT_EQ(d.Edit1->currentText(), offered);
            EXPECT_EQ(d.Edit1->lineEdit()->selectedText(), offered);
            EXPECT_EQ(d.focusWidget(), d.Edit1);
            const QPoint offset = d.frameGeometry().center() - mainWindow.frameGeometry().center();
            EXPECT_LE(offset.manhattanLength(), 40) << offset.x() << "," << offset.y();
            Type(d, "typed");  // replaces the selection
            d.BitBtn2->setFocus();
            d.move(0, 0);
            d.BitBtn1->click();
        }));
        EXPECT_EQ(text, "typed");
    }
}

TEST(Tkqgrabstr, AnswersByButtonOrKey) {
    struct Case {
        const char* how;
        std::function<void(Tkqgrabstr&)> answer;
        bool ok;
        const char* text;
    };
    // Typing "new" replaces the selected offered text. OK and Return answer true with "new", while
    // Cancel and Escape answer false and leave text as "offered".
    const Case cases[] = {
        {"OK", [](Tkqgrabstr& d) { d.BitBtn1->click(); }, true, "new"},
        {"Enter", [](Tkqgrabstr& d) { PressKey(d.focusWidget(), Qt::Key_Return); }, true, "new"},
        {"Cancel", [](Tkqgrabstr& d) { d.BitBtn2->click(); }, false, "offered"},
        {"Escape", [](Tkqgrabstr& d) { PressKey(d.focusWidget(), Qt::Key_Escape); }, false,
         "offered"},
    };
    for (const Case& c : cases) {
        Tkqgrabstr dialog;
        std::string text = "offered";
        EXPECT_EQ(Ask(dialog, text,
                      [&](Tkqgrabstr& d) {
                          Type(d, "new");
                          c.answer(d);
                      }),
                  c.ok)
            << c.how;
        EXPECT_EQ(text, c.text) << c.how;
    }
}

TEST(Tkqgrabstr, EnterAnswersOkWhileACompletionIsPending) {
    Tkqgrabstr dialog;
    std::string text;
    // The first answer puts "newer" in the history, so typing "new" completes to it. Keypad Enter
    // must still answer OK, with the completed text.
    ASSERT_TRUE(Ask(dialog, text, Answer("newer")));
    text.clear();
    EXPECT_TRUE(Ask(dialog, text, [](Tkqgrabstr& d) {
        Type(d, "new");
        EXPECT_EQ(d.Edit1->currentText(), "newer");  // completed from the history
        PressKey(d.focusWidget(), Qt::Key_Enter);
    }));
    EXPECT_EQ(text, "newer");
}

TEST(Tkqgrabstr, TypedAnswerKeepsItsCaseBesideAnEarlierAnswer) {
    Tkqgrabstr dialog;
    std::string text;
    ASSERT_TRUE(Ask(dialog, text, Answer("abc")));
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Tab)}) {
        text.clear();
        // With "abc" already remembered, typing "ABC" must answer "ABC" as typed. Return accepts
        // at once; after Tab the dialog is still open, so OK is clicked. The history keeps its one
        // lower-case entry.
        EXPECT_TRUE(Ask(dialog, text, [key](Tkqgrabstr& d) {
            Type(d, "ABC");
            PressKey(d.focusWidget(), key);  // Tab: the entry loses the focus first
            if (d.isVisible()) {
                d.BitBtn1->click();
            }
        }));
        EXPECT_EQ(text, "ABC") << key;
    }
    EXPECT_EQ(History(dialog), QStringList({"abc"}));
}

TEST(Tkqgrabstr, RemembersEachAnswerOnceRegardlessOfCase) {
    const QString longAnswer(5000, QChar('x'));
    struct Step {
        const char* offered;
        std::optional<QString> answer;  // none: Cancel
        QStringList history;
    };
    // A repeated answer, or "ABC" beside "abc", adds nothing and keeps the first spelling, and new
    // answers go to the front. The 5000-character answer and the empty answer are returned but not
    // remembered. On Cancel the offered "ghi" is still remembered, and "GHI" with "Abc" adds
    // nothing since both exist ignoring case.
    const Step steps[] = {
        {"", "abc", {"abc"}},
        {"", "abc", {"abc"}},
        {"", "ABC", {"abc"}},
        {"abc", "def", {"def", "abc"}},
        {"", longAnswer, {"def", "abc"}},
        {"", "", {"def", "abc"}},
        {"ghi", std::nullopt, {"ghi", "def", "abc"}},  // the offered text counts
        {"GHI", "Abc", {"ghi", "def", "abc"}},
    };
    Tkqgrabstr dialog;
    for (const Step& step : steps) {
        const std::string answer = step.answer ? step.answer->toStdString() : "";
        std::string text = step.offered;
        // Ask returns true exactly when an answer was given, and text then holds the answer, or
        // the offered text after Cancel. Failure labels keep 10 characters so the long answer
        // cannot flood the output.
        EXPECT_EQ(Ask(dialog, text, Answer(step.answer)), step.answer.has_value())
            << answer.substr(0, 10);
        EXPECT_EQ(text, step.answer ? answer : std::string(step.offered)) << answer.substr(0, 10);
        EXPECT_EQ(History(dialog), step.history) << answer.substr(0, 10);
    }
}

TEST(Tkqgrabstr, DeleteInTheOpenListForgetsTheHighlightedAnswer) {
    Tkqgrabstr dialog;
    for (const char* answer : {"one", "two", "three"}) {
        std::string text;
        ASSERT_TRUE(Ask(dialog, text, Answer(answer)));
    }
    std::string text;
    // Three answers leave three, two, one, newest first. Delete on row 1 of the open list removes
    // "two", leaves the typed "typed" alone, and the removal lasts after Cancel.
    EXPECT_FALSE(Ask(dialog, text, [](Tkqgrabstr& d) {
        d.Edit1->setEditText("typed");
        d.Edit1->showPopup();
        QAbstractItemView* list = d.Edit1->view();
        list->setCurrentIndex(list->model()->index(1, 0));
        PressKey(list, Qt::Key_Delete);
        EXPECT_EQ(History(d), QStringList({"three", "one"}));
        EXPECT_EQ(d.Edit1->currentText(), "typed");
        d.Edit1->hidePopup();
        d.BitBtn2->click();
    }));
    EXPECT_EQ(History(dialog), QStringList({"three", "one"}));
}

TEST(Tkqgrabstr, QuestionWhileOpenGoesToAPlainInputBox) {
    Tkqgrabstr dialog;
    std::string text = "outer";
    // Asking again while the dialog is open brings up a plain QInputDialog with the inner caption,
    // prompt and text. Accepting gives true and its value, and rejecting gives false and leaves
    // the text as it was. The outer question keeps its caption, prompt and typing, and its history
    // holds only the outer offered text, so inner answers are not remembered.
    EXPECT_TRUE(Ask(dialog, text, [](Tkqgrabstr& d) {
        d.Edit1->setEditText("outer typing");
        struct Case {
            bool accept;
            bool ok;
            const char* text;
        };
        for (const Case& c : {Case{true, true, "inner answer"}, Case{false, false, "inner"}}) {
            ModalDriver<QInputDialog> box([&](QInputDialog& b) {
                EXPECT_EQ(b.windowTitle(), "Inner caption");
                EXPECT_EQ(b.labelText(), "Inner prompt");
                EXPECT_EQ(b.textValue(), "inner");
                b.setTextValue("inner answer");
                c.accept ? b.accept() : b.reject();
            });
            std::string inner = "inner";
            EXPECT_EQ(d.AskText("Inner caption", "Inner prompt", inner), c.ok);
            EXPECT_TRUE(box.ran);
            EXPECT_EQ(inner, c.text);
        }
        // The open question is as it was.
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(d.windowTitle(), "Caption");
        EXPECT_EQ(d.Label1->text(), "Prompt");
        EXPECT_EQ(d.Edit1->currentText(), "outer typing");
        EXPECT_EQ(History(d), QStringList({"outer"}));
        d.BitBtn1->click();
    }));
    EXPECT_EQ(text, "outer typing");
}

TEST(AskForNumber, GivesTheNumberOrWhyThereIsNone) {
    struct Case {
        std::optional<QString> answer;  // none: Cancel
        int64_t value;
        const char* text;
        const char* report;  // empty: none
    };
    // A good answer returns its value and leaves text as typed, so "007" gives 7. Any other
    // character, a leading space, a lone minus, or a number past INT64_MAX (20 digits against 19)
    // gives 0, "kqchar" and a report. A misplaced or doubled minus gives "kqminus". Empty and
    // Cancel give "kqvoid" and "kqcanx" with no report.
    const Case cases[] = {
        {"-15", -15, "-15", ""},
        {"007", 7, "007", ""},
        {"9223372036854775807", INT64_MAX, "9223372036854775807", ""},
        {"12a", 0, "kqchar", "Numbers Only Please!"},
        {" 12", 0, "kqchar", "Numbers Only Please!"},
        {"1-2", 0, "kqminus", "Minus Sign in Wrong Place"},
        {"--1", 0, "kqminus", "Minus Sign in Wrong Place"},
        {"-", 0, "kqchar", "Numbers Only Please!"},
        {"99999999999999999999", 0, "kqchar", "Numbers Only Please!"},
        {"", 0, "kqvoid", ""},
        {std::nullopt, 0, "kqcanx", ""},
    };
    MessageRecorder recorder;
    for (const Case& c : cases) {
        const std::string label = c.answer ? c.answer->toStdString() : "(Cancel)";
        recorder.shown.clear();
        // AskForNumber takes no dialog; the driver answers whichever Tkqgrabstr it brings up,
        // which afterwards is left in the global kqgrabstr.
        ModalDriver<Tkqgrabstr> driver(Answer(c.answer));
        std::string text = "5";
        EXPECT_EQ(AskForNumber("Caption", "How many?", text), c.value) << label;
        EXPECT_TRUE(driver.ran) << label;
        EXPECT_EQ(text, c.text) << label;
        std::vector<std::string> reports;
        for (const MessageRequest& request : recorder.shown) {
            reports.push_back(request.text);
        }
        EXPECT_EQ(reports,
                  *c.report ? std::vector<std::string>{c.report} : std::vector<std::string>{})
            << label;
    }
    // The dialog left in the global is deleted and the pointer reset, so later tests start without
    // one.
    ASSERT_NE(kqgrabstr, nullptr);
    delete kqgrabstr;
    kqgrabstr = nullptr;
}

namespace {

// Answers the codec chooser: checks what it shows through `look`, then picks
// the item with `choose`'s text and confirms (Cancel when `choose` is null).
bool Choose(Tkqgrabstr& dialog, const char* choose,
            std::function<void(Tkqgrabstr&)> look = nullptr) {
    // look runs first, on the dialog as it opened, and a null choose cancels. Otherwise the item
    // whose text is exactly choose is selected and confirmed with Return; EXPECT_GE flags a text
    // the list lacks.
    ModalDriver<Tkqgrabstr> driver([&](Tkqgrabstr& d) {
        if (look) {
            look(d);
        }
        if (choose == nullptr) {
            d.BitBtn2->click();
            return;
        }
        const int index = d.Edit1->findText(QString::fromUtf8(choose));
        EXPECT_GE(index, 0) << choose;
        d.Edit1->setCurrentIndex(index);
        PressKey(d.Edit1, Qt::Key_Return);
    });
    const bool chosen = dialog.ChooseWaveFormat();
    EXPECT_TRUE(driver.ran) << "the chooser never came up";
    return chosen;
}

// The display texts of the entries whose wave texts are "7,1,11025,11025,1,8,0" and
// "1,2,44100,176400,4,16,0", as the checks below pair them.
constexpr const char* kMulawDefault = "CCITT U-LAW 11.025 kHz, 8 Bit, Mono, 11 kBytes/s";
constexpr const char* kPcmCd = "PCM 44.100 kHz, 16 Bit, Stereo, 176.4 kBytes/s";

}  // namespace

TEST(ChooseWaveFormat, PreselectsTheDefaultFirstAndTheLastChoiceAfterwards) {
    // LastCodecIndex is global and survives between dialogs; -1 makes this run preselect from
    // WaveFormatText rather than from an earlier test's choice.
    LastCodecIndex = -1;
    Tkqgrabstr dialog;
    std::string text;
    ASSERT_TRUE(Ask(dialog, text, Answer("earlier answer")));

    dialog.WaveFormatText = "7,1,11025,11025,1,8,0";
    // While choosing, the dialog shows its own caption and prompt, is 640 wide and not editable,
    // and lists one item per CodecFormats entry and none of the history. The item whose format
    // text equals WaveFormatText is preselected, and Delete in the open list removes nothing.
    EXPECT_TRUE(Choose(dialog, kPcmCd, [](Tkqgrabstr& d) {
        EXPECT_EQ(d.windowTitle(), "Choose an Audio Compression Codec :-");
        EXPECT_EQ(d.Label1->text(), "Select from these discovered on this PC :-");
        EXPECT_FALSE(d.Edit1->isEditable());
        EXPECT_EQ(d.width(), 640);
        EXPECT_EQ(d.Edit1->count(), int(d.CodecFormats.size()));
        EXPECT_EQ(d.Edit1->findText("earlier answer"), -1) << "the history is not offered";
        EXPECT_EQ(d.Edit1->currentText(), kMulawDefault);
        EXPECT_EQ(d.CodecFormats[size_t(d.Edit1->currentIndex())], "7,1,11025,11025,1,8,0");
        // Delete in the open list leaves the choices alone.
        d.Edit1->showPopup();
        PressKey(d.Edit1->view(), Qt::Key_Delete);
        d.Edit1->hidePopup();
        EXPECT_EQ(d.Edit1->count(), int(d.CodecFormats.size()));
    }));
    // Confirming copies the chosen item's format text and display text into WaveFormatText and
    // CodecChoiceText and its index into LastCodecIndex.
    EXPECT_EQ(dialog.WaveFormatText, "1,2,44100,176400,4,16,0");
    EXPECT_EQ(dialog.CodecChoiceText, kPcmCd);
    const int32_t chosenIndex = LastCodecIndex;
    EXPECT_EQ(dialog.CodecFormats[size_t(chosenIndex)], "1,2,44100,176400,4,16,0");
    // The entry is an entry again, with an empty history, at its old width.
    EXPECT_TRUE(dialog.Edit1->isEditable());
    EXPECT_EQ(dialog.Edit1->count(), 0);
    EXPECT_EQ(dialog.width(), 480);

    // The next time the last choice is preselected, whatever WaveFormatText says;
    // cancelling changes nothing.
    dialog.WaveFormatText = "7,1,11025,11025,1,8,0";
    // The second run preselects LastCodecIndex's item even though WaveFormatText names the other
    // one. Moving to index 0 and then cancelling must change none of the three.
    EXPECT_FALSE(Choose(dialog, nullptr, [](Tkqgrabstr& d) {
        EXPECT_EQ(d.Edit1->currentText(), kPcmCd);
        d.Edit1->setCurrentIndex(0);
    }));
    EXPECT_EQ(dialog.WaveFormatText, "7,1,11025,11025,1,8,0");
    EXPECT_EQ(LastCodecIndex, chosenIndex);
    EXPECT_EQ(dialog.CodecChoiceText, kPcmCd);

    // Asking for text works as before, the answer remembered regardless of case.
    text = "abc";
    ASSERT_TRUE(Ask(dialog, text, Answer("ABC")));
    EXPECT_EQ(History(dialog), QStringList({"abc"}));
}

TEST(ChooseWaveFormat, ListsTheCataloguesFormatsOnceEachWithTheirTexts) {
    LastCodecIndex = -1;
    Tkqgrabstr dialog;
    dialog.WaveFormatText = "no such format";
    // WaveFormatText matches no entry, so index 0 is preselected. The display texts carry no
    // duplicates. The byte rate shows in kBytes/s with one decimal and a .0 dropped, so 16000
    // gives "16" and 5600-odd gives "5.6".
    EXPECT_TRUE(Choose(dialog, "PCM 8.000 kHz, 8 Bit, Mono, 8 kBytes/s", [](Tkqgrabstr& d) {
        EXPECT_EQ(d.Edit1->currentIndex(), 0) << "the first when the default is not offered";
        QStringList items;
        for (int i = 0; i < d.Edit1->count(); ++i) {
            items.append(d.Edit1->itemText(i));
        }
        EXPECT_EQ(items.removeDuplicates(), 0);
        // PCM comes first, by rate, bits and channels.
        const QStringList firstPcm = {"PCM 8.000 kHz, 8 Bit, Mono, 8 kBytes/s",
                                      "PCM 8.000 kHz, 8 Bit, Stereo, 16 kBytes/s",
                                      "PCM 8.000 kHz, 16 Bit, Mono, 16 kBytes/s",
                                      "PCM 8.000 kHz, 16 Bit, Stereo, 32 kBytes/s"};
        EXPECT_EQ(items.mid(0, 4), firstPcm);
        EXPECT_EQ(d.CodecFormats[1], "1,2,8000,16000,2,8,0");
        EXPECT_GE(d.Edit1->findText("IMA ADPCM 11.025 kHz, 4 Bit, Mono, 5.6 kBytes/s"), 0);
        // These lists and the tag name hold what the chooser gathered while reading the catalogue:
        // three driver ids with their tag counts.
        EXPECT_EQ(d.CodecDriverIds, (std::vector<std::string>{"1", "2", "3"}));
        EXPECT_EQ(d.CodecTagCounts, (std::vector<std::string>{"2", "2", "1"}));
        EXPECT_EQ(d.CodecTagName, "IMA ADPCM");
    }));
    // The 8-bit mono item at index 0 gives "1,1,8000,8000,1,8,0" and LastCodecIndex 0.
    EXPECT_EQ(dialog.WaveFormatText, "1,1,8000,8000,1,8,0");
    EXPECT_EQ(LastCodecIndex, 0);
}

TEST(AddCodecFormat, GivesTheDisplayTextAndTheWaveFormatText) {
    struct Case {
        WaveFormat format;
        const char* display;
        const char* text;
    };
    // The display text is the tag name, the about text and the byte rate in kBytes/s: 176400 gives
    // 176.4, 11025 gives 11, 1625 gives 1.6 and 4096 gives 4.1. The format text lists the numbers
    // in order, then the count of extra bytes (0, 2 or 5) and, after it, the values the expected
    // texts show made from those bytes.
    const Case cases[] = {
        {{1, 2, 44100, 176400, 4, 16, ""}, "TAG about, 176.4 kBytes/s", "1,2,44100,176400,4,16,0"},
        {{7, 1, 11025, 11025, 1, 8, ""}, "TAG about, 11 kBytes/s", "7,1,11025,11025,1,8,0"},
        {{2, 1, 8000, 1625, 256, 4, std::string("\xF4\x01", 2)},
         "TAG about, 1.6 kBytes/s",
         "2,1,8000,1625,256,4,2,500"},
        {{2, 1, 8000, 4096, 256, 4, std::string("\x01\x00\x02\x00\x03", 5)},
         "TAG about, 4.1 kBytes/s",
         "2,1,8000,4096,256,4,5,1,2"},
    };
    Tkqgrabstr dialog;
    dialog.CodecTagName = "TAG";
    for (const Case& c : cases) {
        // Each call appends one display item to Edit1 and one text to CodecFormats, so the last of
        // each belongs to this case.
        dialog.AddCodecFormat({0, c.format.formatTag, c.format, "about"});
        EXPECT_EQ(dialog.Edit1->itemText(dialog.Edit1->count() - 1), c.display);
        EXPECT_EQ(dialog.CodecFormats.back(), c.text);
    }
}

TEST(ChooseWaveFormat, AnEmptyCatalogueIsReportedAndChoosesNothing) {
    LastCodecIndex = -1;
    MessageRecorder recorder;
    // With noConverter in place the catalogue is empty, yet the chooser still opens with no items.
    // OK then yields false and one "ACM Driver Problem" report, and WaveFormatText is unchanged
    // while CodecChoiceText and CodecFormats stay empty.
    WithoutElement noConverter("audioconvert");
    Tkqgrabstr dialog;
    dialog.WaveFormatText = "7,1,11025,11025,1,8,0";
    ModalDriver<Tkqgrabstr> driver([](Tkqgrabstr& d) {
        EXPECT_EQ(d.Edit1->count(), 0);
        d.BitBtn1->click();
    });
    EXPECT_FALSE(dialog.ChooseWaveFormat());
    EXPECT_TRUE(driver.ran);
    ASSERT_EQ(recorder.shown.size(), 1u);
    EXPECT_EQ(recorder.shown[0].text, "ACM Driver Problem");
    EXPECT_EQ(dialog.WaveFormatText, "7,1,11025,11025,1,8,0");
    EXPECT_TRUE(dialog.CodecChoiceText.empty());
    EXPECT_TRUE(dialog.CodecFormats.empty());
}
