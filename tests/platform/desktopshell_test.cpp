#include "platform/desktopshell.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QUrl>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/windowlist.h"
#include "support/files.h"
#include "tests/testing.h"

namespace fs = std::filesystem;

TEST(DefaultProgramForExtension, NothingForMalformedOrUnknownExtension) {
    for (const char* ext : {"", ".", "txt", ".zzzunknownext"}) {
        EXPECT_EQ(DefaultProgramForExtension(ext), "") << ext;
        EXPECT_FALSE(OpenWithDefaultProgram(ext, "/tmp/x")) << ext;
    }
}

// Web links and folders open in the desktop's default program for them, here
// a script that notes what it was given. GIO reads these folders once per
// process; ctest runs each case in its own process.
TEST(OpenWithDesktop, LinksAndFoldersGoToTheirDefaultProgram) {
    TempDir dir;
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("XDG_DATA_DIRS", "/usr/share", 1);
    fs::create_directories(dir / "data/applications");
    fs::create_directories(dir / "config");
    fs::create_directories(dir / "music; ls");
    const std::string log = dir / "opened.txt";
    Put(dir / "browser", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + log + "'\n");
    fs::permissions(dir / "browser", fs::perms(0755));
    Put(dir / "data/applications/zr-test-browser.desktop",
        "[Desktop Entry]\nType=Application\nName=Test Browser\nExec=" + (dir / "browser") +
            " %u\nMimeType=x-scheme-handler/http;inode/directory;\n");
    Put(dir / "config/mimeapps.list",
        "[Default Applications]\nx-scheme-handler/http=zr-test-browser.desktop\n"
        "inode/directory=zr-test-browser.desktop\n");

    // A bare "www." address is a web link.
    EXPECT_TRUE(OpenWithDesktop("www.example.com/a;b"));
    EXPECT_EQ(WaitForLines(log, 1), std::vector<std::string>{"http://www.example.com/a;b"});
    EXPECT_TRUE(OpenWithDesktop(dir / "music; ls"));
    const std::vector<std::string> lines = WaitForLines(log, 2);
    ASSERT_EQ(lines.size(), 2u);
    // GIO hands a local folder over as its path or as a file: link.
    const QUrl url(QString::fromStdString(lines[1]));
    EXPECT_EQ(url.isLocalFile() ? url.toLocalFile().toStdString() : lines[1], dir / "music; ls");
}

TEST(ShowItemPropertiesInFileManager, FalseWithoutFileManager) {
    if (FileManagerOnSessionBus()) {
        GTEST_SKIP() << "a file manager can be started on the session bus";
    }
    EXPECT_FALSE(ShowItemPropertiesInFileManager("/tmp"));
}

TEST(ShowPropertiesWindow, NonModalWindowOverMainWindow) {
    QWidget main;
    SetApplicationMainWindow(&main);
    ShowPropertiesWindow("/music/Caf\xe9.mp3", "Caf\xe9.mp3 -  Size=1");
    QDialog* window = main.findChild<QDialog*>();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isModal());
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("/music/Caf\xc3\xa9.mp3 - Properties"));
    const QLabel* text = window->findChild<QLabel*>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QString::fromUtf8("Caf\xc3\xa9.mp3 -  Size=1"));
    SetApplicationMainWindow(nullptr);
}
