/*
 * Exercises the launch helpers in support/launch.h: splitting a command line into words, starting
 * programs with or without waiting, spotting URLs, opening documents through default programs,
 * finding windows by caption, and showing file properties. Launches are checked with recorder
 * scripts that append each argument they get as a line to a log. This lets a test compare the
 * exact arguments and look for marker files that only a shell would have created. TestDesktop
 * points the XDG folders at a private tree, so the default programs found are the test's own.
 */
#include "support/launch.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/textcodec.h"
#include "platform/windowlist.h"
#include "support/files.h"
#include "tests/testing.h"

namespace fs = std::filesystem;

namespace {

// A shell script in `dir` that appends each of its arguments as a line to `log`.
std::string ArgumentRecorder(const TempDir& dir, const std::string& log) {
    // printf '%s\n' writes one line per argument, so an argument with spaces stays one line. log
    // is placed in single quotes, so it must not contain one.
    const std::string script = dir / "record-args";
    Put(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + log + "'\n");
    fs::permissions(script, fs::perms(0755));
    return script;
}

// Makes the current folder `path` until the end of the scope; a command that
// went through a shell would create its stray files here.
class ScopedCurrentFolder {
public:
    explicit ScopedCurrentFolder(const std::string& path) : previous_(fs::current_path()) {
        fs::current_path(path);
    }
    ~ScopedCurrentFolder() { fs::current_path(previous_); }

private:
    fs::path previous_;
};

// A desktop of the test's own for GIO: text files and web links open in a
// script that notes its arguments. GIO reads these folders once per process, so
// this must come before any GIO call; ctest runs each case in its own process.
class TestDesktop {
public:
    // Text files map to the recorder with %f (a file path), and HTML and http links map to it with
    // %u (a URL), so both kinds land in the same log.
    TestDesktop() {
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        setenv("XDG_DATA_DIRS", "/usr/share", 1);  // shared-mime-info's types
        fs::create_directories(dir / "data/applications");
        fs::create_directories(dir / "config");
        opener = ArgumentRecorder(dir, log);
        Put(dir / "data/applications/zr-test-opener.desktop",
            "[Desktop Entry]\nType=Application\nName=Test Opener\nExec=" + opener +
                " %f\nMimeType=text/plain;\n");
        Put(dir / "data/applications/zr-test-browser.desktop",
            "[Desktop Entry]\nType=Application\nName=Test Browser\nExec=" + opener +
                " %u\nMimeType=text/html;x-scheme-handler/http;\n");
        Put(dir / "config/mimeapps.list",
            "[Default Applications]\ntext/plain=zr-test-opener.desktop\n"
            "text/html=zr-test-browser.desktop\nx-scheme-handler/http=zr-test-browser.desktop\n");
    }

    TempDir dir;
    // log depends on dir being built first, which holds because members are initialized in
    // declaration order.
    const std::string log = dir / "opened.txt";
    std::string opener;
};

// Shows a top-level window with `caption` and waits until the X server has it.
void ShowAndWait(QWidget& window, const QString& caption) {
    // The caption is set before showing. The :: reaches the one-argument helper at global scope,
    // which name lookup would otherwise hide behind this function.
    window.setWindowTitle(caption);
    ::ShowAndWait(window);
}

}  // namespace

// Quotes group words as in a POSIX shell, but nothing else has a meaning: ;, |, $() and backticks
// stay plain text. Inside double quotes a backslash escapes only ", \, $ and `. An unclosed quote
// runs to the end, and a lone trailing backslash is kept.
TEST(SplitCommandLine, ShellLikeQuotingWithoutShellMeaning) {
    struct Case {
        std::string line;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"play song.mp3", {"play", "song.mp3"}},
        {"  play \t  song.mp3  \r\n", {"play", "song.mp3"}},
        {"", {}},
        {"   ", {}},
        {R"(say "two words" x)", {"say", "two words", "x"}},
        {R"('a b\c "d"')", {R"(a b\c "d")"}},
        {R"(a\ b \"c \\d \e)", {"a b", "\"c", "\\d", "e"}},
        {R"("q\"u \\ \$ \` \n")", {R"(q"u \ $ ` \n)"}},
        {R"(ab"c d"'e')", {"abc de"}},
        {R"(a "" '' b)", {"a", "", "", "b"}},
        {"a;b|c$(x)`y`&&z>f", {"a;b|c$(x)`y`&&z>f"}},
        {R"("unterminated quote)", {"unterminated quote"}},
        {"x 'open single", {"x", "open single"}},
        {R"(trailing\)", {R"(trailing\)"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitCommandLine(c.line), c.words) << c.line;
    }
}

// With waiting on, the call returns only after the child ends, yet the 0 ms timer runs meanwhile.
// The child is already reaped, so waitpid fails.
TEST(RunCommandLine, WaitsForProgramWhileEventsGoOn) {
    TempDir dir;
    bool timerRan = false;
    QTimer::singleShot(0, [&] { timerRan = true; });
    const int64_t pid =
        RunCommandLine("/bin/sh -c 'sleep 0.3; echo done > " + (dir / "marker") + "'", true);
    EXPECT_GT(pid, 0);
    EXPECT_EQ(Slurp(dir / "marker"), "done\n");
    EXPECT_TRUE(timerRan);
    // Already collected: no zombie is left behind.
    EXPECT_EQ(::waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG), -1);
}

// Neither the line nor the argument list may reach a shell: every argument arrives as typed, and
// no marker file appears in the current folder. Backticks do not quote, so `touch m3` splits into
// two words.
TEST(RunCommandLine, ShellCharactersReachProgramAsPlainText) {
    TempDir dir;
    const ScopedCurrentFolder inDir(dir.path());
    const std::string log = dir / "args.txt";
    const std::string recorder = ArgumentRecorder(dir, log);
    EXPECT_GT(
        RunCommandLine(recorder + R"cmd( '; touch m1' "$(touch m2)" `touch m3` a;touch${IFS}m4)cmd",
                       true),
        0);
    EXPECT_GT(RunProgram({recorder, "x; touch m5", "|touch m6"}, true), 0);
    EXPECT_EQ(SplitLines(Slurp(log)),
              (std::vector<std::string>{"; touch m1", "$(touch m2)", "`touch", "m3`",
                                        "a;touch${IFS}m4", "x; touch m5", "|touch m6"}));
    for (const char* marker : {"m1", "m2", "m3", "m4", "m5", "m6"}) {
        EXPECT_FALSE(fs::exists(dir / marker)) << marker;
    }
}

// Each failed launch gives -1 and one message: the command as written, or the arguments joined by
// spaces, followed by CRLF and the strerror text. For a blank line, only the start of the message
// is checked.
TEST(RunCommandLine, MissingProgramIsReported) {
    MessageRecorder recorder;
    EXPECT_EQ(RunCommandLine("/nonexistent/zr-player-tool --play 'a b'", true), -1);
    EXPECT_EQ(RunProgram({"/nonexistent/zr-player-tool", "a b"}, false), -1);
    EXPECT_EQ(RunCommandLine("   ", false), -1);
    ASSERT_EQ(recorder.shown.size(), 3u);
    const std::string reason = std::string("\r\n") + std::strerror(ENOENT);
    EXPECT_EQ(recorder.shown[0].text,
              "Could not launch /nonexistent/zr-player-tool --play 'a b'" + reason);
    EXPECT_EQ(recorder.shown[1].text, "Could not launch /nonexistent/zr-player-tool a b" + reason);
    EXPECT_EQ(recorder.shown[2].text.rfind("Could not launch", 0), 0u);
}

// A child that is not waited for becomes a zombie ('Z' in its /proc stat line) once it ends. The
// next waiting launch must reap it, after which its /proc entry is gone.
TEST(RunCommandLine, ProgramNotWaitedForIsCollectedLater) {
    const int64_t first = RunCommandLine("/bin/true", false);
    ASSERT_GT(first, 0);
    // Let it end and become a zombie, then start another program.
    const std::string status = "/proc/" + std::to_string(first) + "/stat";
    WaitUntil([&] { return Slurp(status).find(") Z ") != std::string::npos; }, 5000);
    ASSERT_NE(Slurp(status).find(") Z "), std::string::npos);
    EXPECT_GT(RunCommandLine("/bin/true", true), 0);
    EXPECT_FALSE(fs::exists(status));
}

TEST(LooksLikeUrl, SchemesInAnyCase) {
    const std::pair<const char*, bool> cases[] = {
        {"http://example.com", true},
        {"HTTPS://example.com", true},
        {"www.example.com", true},
        {"ftp://host/file", true},
        {"news://server/group", true},
        {"File:///home/x", true},
        {"/home/x", false},
        {"music.mp3", false},
        {"", false},
        {"/home/www.example.com", false},
        {"http:/x", false},
        {"mailto:a@b", false},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(LooksLikeUrl(text), expected) << text;
    }
}

// Blank targets are ignored. A name full of shell characters, a name in double quotes (which are
// stripped) and a link each reach the opener as exactly one argument. After the extra 200 ms wait
// the log must still hold three lines, and no message may appear.
TEST(OpenDocument, TargetReachesItsProgramAsOneArgument) {
    TestDesktop desktop;
    const ScopedCurrentFolder inDir(desktop.dir.path());
    MessageRecorder recorder;
    const std::string tricky = desktop.dir / "a; touch pwned #$(touch pwned2).txt";
    const std::string quoted = desktop.dir / "b c.txt";
    const std::string link = "http://example.com/a?b=1;touch%20pwned3&c=$(touch pwned4)";
    Put(tricky, "text");
    Put(quoted, "text");

    OpenDocument("");
    OpenDocument("  \t ");
    OpenDocument(tricky);
    EXPECT_EQ(WaitForLines(desktop.log, 1), std::vector<std::string>{tricky});
    OpenDocument("\"" + quoted + "\"");
    EXPECT_EQ(WaitForLines(desktop.log, 2), (std::vector<std::string>{tricky, quoted}));
    OpenDocument(link);
    EXPECT_EQ(WaitForLines(desktop.log, 3), (std::vector<std::string>{tricky, quoted, link}));

    WaitWithMessages(200);
    EXPECT_EQ(SplitLines(Slurp(desktop.log)).size(), 3u);
    for (const char* marker : {"pwned", "pwned2", "pwned3", "pwned4"}) {
        EXPECT_FALSE(fs::exists(desktop.dir / marker)) << marker;
    }
    EXPECT_TRUE(recorder.shown.empty());
}

// The .txt default comes from the test's mimeapps.list; unknown and empty extensions give empty
// text.
TEST(AssociatedProgram, DesktopDefaultForExtension) {
    TestDesktop desktop;
    EXPECT_EQ(AssociatedProgram(".txt"), desktop.opener);
    EXPECT_EQ(AssociatedProgram(".zzzunknownext"), "");
    EXPECT_EQ(AssociatedProgram(""), "");
}

// Captions match by prefix, ignoring case. longStart is exactly 90 characters long, so any tail
// after it still matches, while a change at the 90th character does not.
TEST(FindWindowByCaptionOnDesktop, PrefixRegardlessOfCase) {
    if (!OnX11()) {
        GTEST_SKIP() << "needs an X server";
    }
    QWidget song;
    QWidget other;
    QWidget longCaption;
    const QString longStart = QStringLiteral("Long caption ").leftJustified(90, QLatin1Char('x'));
    ShowAndWait(song, QStringLiteral("ZURezoza 3/10 song.mp3"));
    ShowAndWait(other, QStringLiteral("Not Yet ZURezoza by Kestrin"));
    ShowAndWait(longCaption, longStart + QStringLiteral("-real"));
    // Longer than the part of a caption that is read, and not plain ASCII.
    QWidget accented;
    ShowAndWait(accented, QString::fromUtf8("\xc3\x89lan ") + QString(300, QChar(0xe9)));

    EXPECT_EQ(FindWindowByCaption("ZURezoza "), song.winId());
    EXPECT_EQ(FindWindowByCaption("zurezoza 3"), song.winId());
    EXPECT_EQ(FindWindowByCaption("Not Yet"), other.winId());
    EXPECT_EQ(FindWindowByCaption("ZURezoza 4"), 0u);
    EXPECT_EQ(FindWindowByCaption("Nobody has this caption"), 0u);
    // Only the first 90 characters of the prefix count.
    const std::string start = BytesOf(longStart);
    EXPECT_EQ(FindWindowByCaption(start + "-other"), longCaption.winId());
    EXPECT_EQ(FindWindowByCaption(start.substr(0, 89) + "y"), 0u);
    EXPECT_EQ(FindWindowByCaption("\xc3\xa9lan \xc3\x89\xc3\xa9"), accented.winId());
}

// Once the widget set as main window is destroyed, the stored pointer reads null, and
// BringAppToFront must then do nothing.
TEST(BringAppToFront, WithoutMainWindowDoesNothing) {
    ASSERT_EQ(ApplicationMainWindow(), nullptr);
    BringAppToFront();
    {
        QWidget gone;
        SetApplicationMainWindow(&gone);
    }
    EXPECT_EQ(ApplicationMainWindow(), nullptr);
    BringAppToFront();
}

// Runs only when no file manager is on the session bus. The test's own dialog, titled with the
// file's display text, must show the details text, and a Close click made during event handling
// must delete the dialog.
TEST(ShowFileProperties, FallsBackToOwnWindowWithoutFileManager) {
    if (FileManagerOnSessionBus()) {
        GTEST_SKIP() << "a file manager can be started on the session bus";
    }
    TempDir dir;
    const std::string path = dir / "Caf\xc3\xa9 song.mp3";
    Put(path, "music");
    ShowFileProperties(path);

    // A QPointer turns null when its dialog is deleted, which is what the last check relies on.
    QPointer<QDialog> window;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog != nullptr && dialog->isVisible() &&
            dialog->windowTitle().startsWith(DisplayText(path))) {
            window = dialog;
        }
    }
    ASSERT_TRUE(window);
    const QLabel* text = window->findChild<QLabel*>();
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->text().contains(DisplayText(FileDetailsText(path)))) << BytesOf(text->text());
    // The user clicks Close while events are being handled.
    QPushButton* close = window->findChild<QPushButton*>();
    ASSERT_NE(close, nullptr);
    QTimer::singleShot(0, close, &QPushButton::click);
    WaitWithMessages(100);
    EXPECT_FALSE(window) << "the window is deleted once closed";
}
