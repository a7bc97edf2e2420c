#include "app/main.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QProcess>

#include "support/files.h"
#include "support/launch.h"

namespace {

// Waits up to `ms` for a top-level window whose caption begins with `prefix`.
uint32_t AwaitWindow(std::string_view prefix, int ms) {
    for (int waited = 0; waited < ms; waited += 50) {
        if (const uint32_t window = FindWindowByCaption(prefix)) {
            return window;
        }
        WaitWithMessages(50);
    }
    return 0;
}

}  // namespace

TEST(MainFormOnDesktop, TakesItsCaptionOnlyAfterStartUp) {
    TMainForm form;
    form.show();
    EXPECT_EQ(form.windowTitle(), "Not Yet ZURezoza by Kestrin");
    EXPECT_EQ(form.size(), QSize(632, 118));

    const uint32_t found = AwaitWindow("ZURezoza ", 3000);
    EXPECT_EQ(form.windowTitle(), "ZURezoza by Kestrin");
    EXPECT_EQ(found, form.winId());
}

TEST(ProgramOnDesktop, StartsAndShowsItsMainWindow) {
    QProcess player;
    player.start(QStringLiteral(ZUREZOZA_BINARY), {});
    ASSERT_TRUE(player.waitForStarted(5000));
    EXPECT_NE(AwaitWindow("ZURezoza by Kestrin", 10000), 0u);
    player.terminate();
    EXPECT_TRUE(player.waitForFinished(5000));
}
