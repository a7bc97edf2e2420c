// The program as a whole: its command line without a display, its windows on
// the X server, closing with a video on screen, and the installed program.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "tests/app/playerfixture.h"
#include "tests/app/xwindow.h"
#include "tests/platform/mediafixtures.h"
#include "tests/testing.h"

namespace fs = std::filesystem;

namespace {

// exitCode stays -1 and crashed false when the process never started or ran past its time.
struct Outcome {
    int exitCode = -1;
    bool crashed = false;
    std::string out;
    std::string err;
};

// Runs `program` with `arguments` to its end (up to 20 s) in `environment`.
Outcome RunToEnd(const std::string& program, const QStringList& arguments,
                 const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QString::fromStdString(program), arguments);
    Outcome run;
    // waitForFinished is false on a timeout and when the start failed; the kill and short wait
    // keep a hung child from outliving the test.
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    // Qt's exit code means something only after a normal exit, so a crash is recorded on its own.
    run.crashed = process.exitStatus() == QProcess::CrashExit;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

// Installs the build into `prefix` as a user would; true when cmake says it did.
bool Install(const std::string& prefix) {
    // Runs cmake's install step on the build tree into prefix; cmake's output goes into the
    // failure message.
    const Outcome install = RunToEnd(
        ZR_CMAKE_COMMAND, {"--install", ZR_BUILD_DIR, "--prefix", QString::fromStdString(prefix)},
        QProcessEnvironment::systemEnvironment());
    EXPECT_EQ(install.exitCode, 0) << install.out << install.err;
    return install.exitCode == 0;
}

// The player's windows are gone from the X server, and the player with them.
bool EndsWithin(QProcess& player, int ms) {
    // True only for a normal exit within ms milliseconds; on a timeout the process is left running
    // for the caller to kill.
    return player.waitForFinished(ms) && player.exitStatus() == QProcess::NormalExit;
}

}  // namespace

TEST(Program, HelpAndVersionNeedNoDisplayAndWithoutOneItSaysSoInOneLine) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With the display and platform variables removed, these runs show what the program does with
    // no display at all.
    for (const char* name : {"DISPLAY", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY"}) {
        environment.remove(QString::fromLatin1(name));
    }
    const Outcome help = RunToEnd(ZUREZOZA_BINARY, {"--help"}, environment);
    EXPECT_EQ(help.exitCode, 0) << help.err;
    // The help must name each way of calling the program and the Space and Ctrl+Q keys.
    for (const char* form :
         {"zurezoza FOLDER [-r]", "zurezoza -p [-r]", "zurezoza PATH PATH...", "Space", "Ctrl+Q"}) {
        EXPECT_NE(help.out.find(form), std::string::npos) << form;
    }

    const Outcome version = RunToEnd(ZUREZOZA_BINARY, {"--version"}, environment);
    EXPECT_EQ(version.exitCode, 0) << version.err;
    EXPECT_EQ(version.out, "zurezoza 0.9\n");

    // Both no arguments and a missing folder end with exit code 1 and only the display line, so
    // the display is checked before the folder.
    for (const QStringList& arguments : {QStringList{}, QStringList{"/no/such/folder"}}) {
        const Outcome start = RunToEnd(ZUREZOZA_BINARY, arguments, environment);
        EXPECT_FALSE(start.crashed);
        EXPECT_EQ(start.exitCode, 1);
        EXPECT_EQ(start.err, "zurezoza: no display: DISPLAY is not set\n");
    }
}

TEST(ProgramOnDesktop, ClosingTheMainWindowEndsThePlayerWhileAVideoShows) {
    TempDir dir;
    const std::string video = dir / "clip.mkv";
    ASSERT_TRUE(MakeVideo(video, 250, 320, 240));  // 10 s
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // GStreamer's fakesink drops the sound but keeps to the clock with sync=true, so the 10 s
    // video is still playing when the close request comes.
    environment.insert("ZUREZOZA_AUDIO_SINK", "fakesink sync=true");
    // An inherited video sink setting is cleared so the program's own video window appears.
    environment.remove("ZUREZOZA_VIDEO_SINK");
    QProcess player;
    player.setProcessEnvironment(environment);
    player.start(ZUREZOZA_BINARY, {QString::fromStdString(video)});
    ASSERT_TRUE(player.waitForStarted(5000));
    // The main caption is the name, the position 1/1 in the list and the path; each wait allows 15
    // s.
    const uint32_t mainWindow = AwaitWindow("ZURezoza 1/1 " + video, 15000);
    ASSERT_NE(mainWindow, 0u);
    // The video window shows the path and the picture size made above, 320 by 240.
    ASSERT_NE(AwaitWindow(video + " (W:320 H:240)", 15000), 0u);

    ASSERT_TRUE(SendDeleteWindow(mainWindow));
    EXPECT_TRUE(EndsWithin(player, 10000));
    EXPECT_EQ(player.exitCode(), 0);
    EXPECT_EQ(FindWindowByCaption(video), 0u);
    // A player that did not end is killed so it cannot outlive the test.
    if (player.state() != QProcess::NotRunning) {
        player.kill();
        player.waitForFinished(5000);
    }
}

TEST(ProgramOnDesktop, InstallPutsTheLauncherIconsAndManualInPlace) {
    TempDir prefix;
    ASSERT_TRUE(Install(prefix.path()));
    const std::string launcher = prefix / "share/applications/zurezoza.desktop";
    // The binary, the launcher, the scalable icon, two bitmap sizes and the man page must each be
    // a regular file.
    for (const std::string& file : {prefix / "bin/zurezoza", launcher,
                                    prefix / "share/icons/hicolor/scalable/apps/zurezoza.svg",
                                    prefix / "share/icons/hicolor/48x48/apps/zurezoza.png",
                                    prefix / "share/icons/hicolor/256x256/apps/zurezoza.png",
                                    prefix / "share/man/man1/zurezoza.1"}) {
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
    }
    const std::string launcherText = ReadWholeFile(launcher);
    // The entries wrapped in line feeds must be whole lines of the launcher; the MIME types only
    // need to appear.
    for (const char* line : {"\nExec=zurezoza --launcher %F\n", "\nIcon=zurezoza\n",
                             "\nCategories=AudioVideo;Audio;Video;Player;\n", "audio/flac;",
                             "video/x-matroska;", "audio/mpeg;"}) {
        EXPECT_NE(launcherText.find(line), std::string::npos) << line;
    }
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    ASSERT_FALSE(validator.isEmpty()) << "desktop-file-validate (desktop-file-utils) is missing";
    const Outcome check = RunToEnd(validator.toStdString(), {QString::fromStdString(launcher)},
                                   QProcessEnvironment::systemEnvironment());
    EXPECT_EQ(check.exitCode, 0);
    // Any output at all fails the test, so warnings count as well as errors.
    EXPECT_EQ(check.out + check.err, "");
}

TEST(ProgramOnDesktop, InstalledProgramKeepsItsFilesInTheUsersFoldersAndShowsItsIcon) {
    TempDir prefix;
    TempDir home;
    ASSERT_TRUE(Install(prefix.path()));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Both XDG folders point into the temporary home, so the run writes nothing into the real
    // user's folders.
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(home / "config"));
    environment.insert("XDG_DATA_HOME", QString::fromStdString(home / "data"));
    const std::string program = prefix / "bin/zurezoza";

    // Without redirection, and with redirect_exes.txt beside the installed program.
    struct Case {
        std::string redirect;
        std::string settings;
        std::string playlist;
    };
    // First the files land in zurezoza subfolders of the XDG folders; then redirect_exes.txt
    // beside the binary names one folder that takes both.
    for (const Case& c :
         {Case{"", home / "config/zurezoza/zurezoza.cfg", home / "data/zurezoza/zurezoza.CPLY"},
          Case{home / "shared", home / "shared/zurezoza.cfg", home / "shared/zurezoza.CPLY"}}) {
        if (!c.redirect.empty()) {
            fs::create_directories(c.redirect);
            // This file stays in bin afterwards, which the final check expects.
            Put(prefix / "bin/redirect_exes.txt", c.redirect);
        }
        QProcess player;
        player.setProcessEnvironment(environment);
        player.start(QString::fromStdString(program), {});
        ASSERT_TRUE(player.waitForStarted(5000));
        const uint32_t window = AwaitWindow("ZURezoza by Kestrin", 15000);
        ASSERT_NE(window, 0u) << c.redirect;
        if (c.redirect.empty()) {
            EXPECT_TRUE(fs::is_directory(home / "data/zurezoza/Jingles"));
            // The window must offer at least two icon sizes, one of them 32 by 32.
            const auto icons = WindowIconSizes(window);
            EXPECT_GE(icons.size(), 2u);
            EXPECT_NE(std::find(icons.begin(), icons.end(), std::make_pair(32u, 32u)), icons.end());
            EXPECT_EQ(WindowClass(window), "ZURezoza");  // the launcher's StartupWMClass
        }
        ASSERT_TRUE(SendDeleteWindow(window));
        EXPECT_TRUE(EndsWithin(player, 10000)) << c.redirect;
        EXPECT_EQ(player.exitCode(), 0);
        // The settings file is written by the time the player ends, in this case's folder.
        EXPECT_TRUE(fs::is_regular_file(c.settings)) << c.settings;
        // A player that held no list leaves the list file to the next one.
        EXPECT_FALSE(fs::exists(c.playlist)) << c.playlist;
        // The list file's folder exists even though the file does not.
        EXPECT_TRUE(fs::is_directory(fs::path(c.playlist).parent_path())) << c.playlist;
    }
    // Nothing of the player's own was written beside the installed program.
    EXPECT_EQ(Entries(prefix / "bin"), (std::vector<std::string>{"redirect_exes.txt", "zurezoza"}));
}
