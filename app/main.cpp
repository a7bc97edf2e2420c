#include "app/main.h"

#include "platform/windowlist.h"

TMainForm* MainForm = nullptr;

namespace {

constexpr int kClientWidth = 632;
constexpr int kClientHeight = 118;
constexpr int kTimer5IntervalMs = 200;

}  // namespace

TMainForm::TMainForm(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("MainForm"));
    // Until start-up has run, the caption must not begin with "ZURezoza ", so
    // that the search for a running instance never finds this window.
    setWindowTitle(QStringLiteral("Not Yet ZURezoza by Kestrin"));
    setFixedSize(kClientWidth, kClientHeight);
    SetApplicationMainWindow(this);
    CreateTimers();
    Timer5.start();
}

void TMainForm::CreateTimers() {
    Timer5.setInterval(kTimer5IntervalMs);
    Timer5.setSingleShot(false);
    connect(&Timer5, &QTimer::timeout, this, &TMainForm::Timer5Timer);
}

void TMainForm::Timer5Timer() {
    Timer5.stop();
    setWindowTitle(QStringLiteral("ZURezoza by Kestrin"));
}
