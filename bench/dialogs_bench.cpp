// The list chooser with a whole playlist: from ChooseFromList to the list
// painted with the current row in the middle, and a row search that finds
// nothing. Needs an X server (scripts/bench starts Xvfb when there is none).
#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/playlist.h"
#include "bench/spread.h"
#include "dialogs/kqfnddlg.h"
#include "dialogs/verbopts.h"
#include "platform/messagebox.h"
#include "support/fields.h"
#include "support/support.h"

namespace {

constexpr int kRuns = 7;

// Full paths of about 80 bytes, as a music library gives them.
std::vector<std::string> Playlist() {
    std::vector<std::string> rows;
    rows.reserve(kMaxPlaylistEntries);
    for (int i = 0; i < kMaxPlaylistEntries; ++i) {
        rows.push_back("/home/listener/Music/Artist " + std::to_string(i / 1000) + "/Album " +
                       std::to_string(i / 20 % 50) + " (Remastered)/" +
                       ZeroPadInt64(i % 20 + 1, 2) + " - Song Title Number " + ZeroPadInt64(i, 6) +
                       ".mp3");
    }
    return rows;
}

// Watches the list's first paint after the chooser opens, then works the window.
class OpenTimer : public QObject {
public:
    OpenTimer(Tkqchklist& chooser, QElapsedTimer& clock) : chooser_(chooser), clock_(clock) {
        chooser.ListBox1->viewport()->installEventFilter(this);
    }

    double openedMs = -1;
    double searchMs = -1;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && openedMs < 0) {
            openedMs = static_cast<double>(clock_.nsecsElapsed()) / 1e6;
            QTimer::singleShot(0, [this] {
                QElapsedTimer search;
                search.start();
                chooser_.LocateItem(true);
                searchMs = static_cast<double>(search.nsecsElapsed()) / 1e6;
                chooser_.Button3->click();
            });
        }
        return false;
    }

private:
    Tkqchklist& chooser_;
    QElapsedTimer& clock_;
};

}  // namespace

int main(int argc, char** argv) {
    InitSupport(argc, argv);
    QApplication app(argc, argv);
    // The "Not Found" report is answered at once.
    SetMessageResponder([](const MessageRequest&) { return true; });
    const std::vector<std::string> rows = Playlist();
    LocateSearchText = "*no such title*";

    std::vector<double> opened;
    std::vector<double> searched;
    for (int run = 0; run < kRuns; ++run) {
        Tkqchklist chooser;
        chooser.resize(632, 600);
        chooser.ChosenIndex = 250000 + run;
        QElapsedTimer clock;
        OpenTimer timer(chooser, clock);
        std::string result;
        clock.start();
        chooser.ChooseFromList("Bench", "Rows", result, rows);
        opened.push_back(timer.openedMs);
        searched.push_back(timer.searchMs);
    }
    std::printf("ChooseFromList, %d rows, call to first paint: median %.1f ms (runs:",
                kMaxPlaylistEntries, SpreadOf(opened).median);
    for (double ms : opened) {
        std::printf(" %.1f", ms);
    }
    std::printf(")\nLocateItem, wildcard found nowhere in %d rows: median %.1f ms\n",
                kMaxPlaylistEntries, SpreadOf(searched).median);
    return 0;
}
