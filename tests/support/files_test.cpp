/*
 * Exercises the file helpers declared in support/files.h: whole-file reading and writing, retried
 * open, rename and delete, file sizes and times, detail text, path-mask expansion and waiting
 * while events run. Each test works in a fresh TempDir, and tests that expect a dialog set up a
 * MessageRecorder and then check its shown list for kind and text. Several tests time the calls
 * with a steady clock to prove that retries did or did not happen. The retry pauses handle Qt
 * events, so timers queued with QTimer::singleShot fire inside them, which lets a test change the
 * disk in the middle of the attempts.
 */
#include "support/files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/siblingfile.h"
#include "support/fields.h"
#include "tests/testing.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// Sets both access and modification time to `time` whole seconds. The ASSERT only returns from
// this helper, so the calling test keeps running after a failure.
void SetModificationTime(const std::string& name, std::time_t time) {
    const timeval times[2] = {{time, 0}, {time, 0}};
    ASSERT_EQ(::utimes(name.c_str(), times), 0);
}

// Splits on CRLF only, so a lone LF stays inside a line. The last piece is always pushed: "a\r\nb"
// gives {"a","b"}, text ending in CRLF gives a trailing empty string, and "" gives one empty line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    lines.push_back(text.substr(start));
    return lines;
}

// Sets the time zone for one test and puts the old one back afterwards.
class ScopedTimeZone {
public:
    // TZ is saved only when it was set, so the destructor can tell an unset variable from a set
    // one and restore exactly that state.
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            old_ = old;
        }
        setenv("TZ", zone, 1);
        // tzset makes the C library reread TZ; without it, local-time conversions could keep using
        // the old zone.
        tzset();
    }
    ~ScopedTimeZone() {
        if (old_) {
            setenv("TZ", old_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::optional<std::string> old_;
};

// Runs the test inside a fresh folder as the current folder.
class InTempFolder : public ::testing::Test {
protected:
    // previous_ is read in the initializer list, before the body makes dir's folder current, so it
    // holds the folder the test started in.
    InTempFolder() : previous_(fs::current_path()) {
        fs::current_path(dir.path());
        // The folder as the system names it, which is what relative paths expand against.
        cwd = fs::current_path().string();
    }
    // The body runs before the member dir is destroyed, so the temp folder is no longer current by
    // the time it goes away.
    ~InTempFolder() override { fs::current_path(previous_); }

    TempDir dir;
    std::string cwd;

private:
    fs::path previous_;
};

}  // namespace

// An absent file and an empty file both give empty text, and the recorder proves that no message
// is shown for the absent one.
TEST(ReadWholeFile, MissingOrEmptyFileGivesEmptyTextSilently) {
    TempDir dir;
    MessageRecorder recorder;
    Put(dir / "empty", "");
    EXPECT_EQ(ReadWholeFile(dir / "missing"), "");
    EXPECT_EQ(ReadWholeFile(dir / "empty"), "");
    EXPECT_TRUE(recorder.shown.empty());
}

// The returned text must keep its full length of 3, so reading may not stop at the first zero
// byte.
TEST(ReadWholeFile, KeepsZeroBytes) {
    TempDir dir;
    Put(dir / "zero", std::string("a\0b", 3));
    EXPECT_EQ(ReadWholeFile(dir / "zero"), std::string("a\0b", 3));
}

// A leading '+' selects append mode. Appending nothing must not create the file, while a plain
// name with empty text must leave a zero-byte file.
TEST(WriteWholeFile, EmptyTextAppendsNothingButCreatesAWholeFile) {
    TempDir dir;
    EXPECT_TRUE(WriteWholeFile("+" + (dir / "log.txt"), ""));
    EXPECT_FALSE(fs::exists(dir / "log.txt"));

    EXPECT_TRUE(WriteWholeFile(dir / "log.txt", ""));
    ASSERT_TRUE(fs::exists(dir / "log.txt"));
    EXPECT_EQ(fs::file_size(dir / "log.txt"), 0u);
}

// Two appends add up to "xx", then a plain write replaces it. The target must be the only entry
// left, so any temporary file used for the replacement is gone.
TEST(WriteWholeFile, PlusAppendsAndPlainNameReplaces) {
    TempDir dir;
    EXPECT_TRUE(WriteWholeFile("+" + (dir / "log.txt"), "x"));
    EXPECT_TRUE(WriteWholeFile("+" + (dir / "log.txt"), "x"));
    EXPECT_EQ(Slurp(dir / "log.txt"), "xx");

    EXPECT_TRUE(WriteWholeFile(dir / "log.txt", std::string("new\0", 4)));
    EXPECT_EQ(Slurp(dir / "log.txt"), std::string("new\0", 4));
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"log.txt"});
}

// The failed write must leave the old content whole, leave no sibling file behind, and show
// exactly one message that starts with "Could not Write <name>" and CRLF.
TEST(WriteWholeFile, FailedWriteLeavesOldContentWholeAndNoTempFileAndIsReported) {
    MessageRecorder recorder;
    TempDir dir;
    const std::string target = dir / "playlist.m3u";
    Put(target, "old content");

    // A file size limit makes the write fail part-way (EFBIG), as a full disk would.
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // SIGXFSZ would otherwise kill the test process when the limit is passed; ignoring it turns
    // the overflow into a write error.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    // 4096 bytes is far below the 64 KiB written, so the write fails after part of it has gone
    // out.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = WriteWholeFile(target, std::string(64 * 1024, 'n'));
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    // The checks come only after the limit and handler are restored, so a failing check cannot
    // leave them in place for later steps.
    EXPECT_FALSE(written);
    EXPECT_EQ(Slurp(target), "old content");
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"playlist.m3u"});
    ASSERT_EQ(recorder.shown.size(), 1u);
    // rfind with position 0 returns 0 only when the text starts with this prefix; more lines may
    // follow it.
    EXPECT_EQ(recorder.shown[0].text.rfind("Could not Write " + target + "\r\n", 0), 0u);
}

// Mode 0754, including the execute bits, must carry over to the replaced file.
TEST(WriteWholeFile, ReplacedFileKeepsPermissionBits) {
    TempDir dir;
    const std::string target = dir / "script.sh";
    Put(target, "old");
    fs::permissions(target, fs::perms(0754));
    ASSERT_TRUE(WriteWholeFile(target, "new"));
    EXPECT_EQ(Slurp(target), "new");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0754));
}

TEST(WriteWholeFile, WritesThroughSymlinkAndKeepsTheLink) {
    TempDir dir;
    fs::create_directory(dir / "real");
    Put(dir / "real/list.txt", "old");
    // A relative link, resolved against the link's own folder and not the current one.
    fs::create_symlink("real/list.txt", dir / "link.txt");
    // The new content must reach the link's target, and the link itself must stay a symlink with
    // the same relative text.
    ASSERT_TRUE(WriteWholeFile(dir / "link.txt", "new"));
    EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
    EXPECT_EQ(fs::read_symlink(dir / "link.txt"), "real/list.txt");
    EXPECT_EQ(Slurp(dir / "real/list.txt"), "new");
}

// Opening in a folder that does not exist is retried before giving up, so the call takes at least
// 700 ms. Exactly one Report follows, starting with "Could not Open", and the folder is never
// created.
TEST(WriteWholeFile, MissingFolderIsReportedAfterRetries) {
    TempDir dir;
    MessageRecorder recorder;
    const std::string name = dir / "no-such-folder/list.txt";
    const auto start = Clock::now();
    EXPECT_FALSE(WriteWholeFile(name, "text"));
    EXPECT_GE(Clock::now() - start, 700ms);
    ASSERT_EQ(recorder.shown.size(), 1u);
    EXPECT_EQ(recorder.shown[0].kind, MessageKind::Report);
    EXPECT_EQ(recorder.shown[0].text.rfind("Could not Open " + name + "\r\n", 0), 0u)
        << recorder.shown[0].text;
    EXPECT_FALSE(fs::exists(dir / "no-such-folder"));
}

// A forked child plays a writer that dies during its write. The parent then checks that
// RemoveStaleSiblingFiles deletes exactly that writer's leftover, and no look-alike name.
TEST(RemoveStaleSiblingFiles, RemovesWhatAKilledWriterLeftAndNothingElse) {
    TempDir dir;
    const std::string target = dir / "zurezoza.CPLY";
    Put(target, "old list");
    // A writer killed in the middle of its write, by the file size limit (SIGXFSZ).
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // SIGXFSZ dumps core by default; a zero core limit keeps a core file from being written.
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
        const rlimit small{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &small);
        // The handler is reset to the default, so crossing the limit kills the child instead of
        // making the write fail and return.
        std::signal(SIGXFSZ, SIG_DFL);
        WriteWholeFile(target, std::string(64 * 1024, 'n'));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    // WIFSIGNALED proves that the child died from the signal rather than returning from
    // WriteWholeFile and reaching _exit.
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::vector<std::string> afterKill = Entries(dir.path());
    // Only the target and one leftover remain. '.' sorts before 'z', so the leftover comes first;
    // its name is '.', the target name, ".~", the writer's pid, '.', and more after that.
    ASSERT_EQ(afterKill.size(), 2u);
    const std::string left = afterKill[0];
    EXPECT_EQ(left.rfind(".zurezoza.CPLY.~" + std::to_string(writer) + ".", 0), 0u) << left;

    // Files of a writer that still runs (this one), and names only like the form.
    const std::string gone = std::to_string(writer);
    // Each name breaks one part of the form: a live pid (this process), no leading dot, a
    // non-digit after the last dot, nothing after that dot, no '.' before '~', no base name, and a
    // non-numeric pid.
    const std::vector<std::string> kept = {".zurezoza.cfg.~" + std::to_string(::getpid()) + ".3",
                                           "zurezoza.CPLY.~" + gone + ".1",
                                           ".zurezoza.CPLY.~" + gone + ".1x",
                                           ".zurezoza.CPLY.~" + gone + ".",
                                           ".zurezoza.CPLY~" + gone + ".1",
                                           ".~" + gone + ".1",
                                           ".list.~12a.1"};
    for (const std::string& name : kept) {
        Put(dir / name, "x");
    }
    // A folder that matches the form exactly must survive too.
    fs::create_directory(dir / (".folder.~" + gone + ".2"));
    RemoveStaleSiblingFiles(dir.path());
    std::vector<std::string> expected = kept;
    expected.push_back(".folder.~" + gone + ".2");
    expected.push_back("zurezoza.CPLY");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Entries(dir.path()), expected);
    // The target's own content is left untouched.
    EXPECT_EQ(Slurp(target), "old list");
}

// The file appears 400 ms into the attempts, and the handle that comes back must read its four
// bytes.
TEST(OpenFileRetry, WaitsForFileThatAppears) {
    TempDir dir;
    const std::string name = dir / "late.txt";
    // The retry pauses handle events, so this timer runs in the middle of the attempts.
    QTimer::singleShot(400, [&] { Put(name, "here"); });
    const FileHandle file = OpenFileRetry(name, "rb");
    ASSERT_TRUE(file);
    char buffer[8] = {};
    EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, file.get()), 4u);
}

// Giving up takes at least 700 ms of retries and leaves errno at ENOENT.
TEST(OpenFileRetry, GivesUpOnFileThatNeverAppears) {
    TempDir dir;
    const auto start = Clock::now();
    EXPECT_FALSE(OpenFileRetry(dir / "never.txt", "rb"));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_GE(Clock::now() - start, 700ms);
}

TEST(GetFileSize64, MissingFileAnswersWithoutWaiting) {
    TempDir dir;
    // Any pause between attempts would run this timer. It goes with the test, so
    // that it cannot fire later into a test that runs after this one.
    bool waited = false;
    QObject owner;
    QTimer::singleShot(0, &owner, [&] { waited = true; });
    // An absent file, an absent folder and an empty name each give 0 with no pause between
    // attempts.
    EXPECT_EQ(GetFileSize64(dir / "missing"), 0);
    EXPECT_EQ(GetFileSize64(dir / "missing-folder/file"), 0);
    EXPECT_EQ(GetFileSize64(""), 0);
    EXPECT_FALSE(waited);
}

// A zero-length file counts as possibly still being written, so its size is asked again. The timer
// fills the file after 100 ms, and 5 must come back.
TEST(GetFileSize64, EmptyFileIsAskedAgainWhileItIsBeingWritten) {
    TempDir dir;
    const std::string name = dir / "growing.wav";
    Put(name, "");
    QTimer::singleShot(100, [&] { Put(name, "12345"); });
    EXPECT_EQ(GetFileSize64(name), 5);
}

// The results count days from 1899-12-30 in local time: 25569 days reach 1970-01-01, and 1.5 more
// days give 25570.5. Each hour of zone offset adds 1/24: six hours east gives 25569.25, and twelve
// hours west gives 25568.5.
TEST(DateTime, EpochAndTimeZones) {
    struct Case {
        const char* zone;
        std::time_t time;
        double expected;
    };
    const Case cases[] = {
        {"UTC", 0, 25569.0},
        {"UTC", 86400 + 43200, 25570.5},
        {"UTC-6", 0, 25569.25},  // POSIX zone names count hours west: this is UTC+6
        {"UTC+12", 0, 25568.5},
    };
    for (const Case& c : cases) {
        ScopedTimeZone zone(c.zone);
        EXPECT_DOUBLE_EQ(DateTimeFromTime(c.time), c.expected) << c.zone << " " << c.time;
    }
}

// A name with no file behind it gives 0.0; a touched file gives the same value that
// DateTimeFromTime gives for its modification time.
TEST(DateTime, FileTimeOfMissingAndTouchedFile) {
    TempDir dir;
    EXPECT_EQ(GetFileDateTime(dir / "missing"), 0.0);
    EXPECT_EQ(GetFileDateTime(""), 0.0);
    Put(dir / "song.mp3", "x");
    SetModificationTime(dir / "song.mp3", 1500000000);
    EXPECT_DOUBLE_EQ(GetFileDateTime(dir / "song.mp3"), DateTimeFromTime(1500000000));
}

// With UTC fixed, 1500000000 seconds prints as the date in the expected text. The attribute
// letters are R when the mode has no write bit, H for a leading dot, A for a file and D for a
// folder. The third place is '-' in every case here.
TEST(FileDetailsText, SizeDateAndAttributes) {
    ScopedTimeZone zone("UTC");
    TempDir dir;
    EXPECT_EQ(FileDetailsText(dir / "missing.mp3"),
              dir / "missing.mp3 - File or Directory does not Exist");

    struct Case {
        std::string name;  // as passed; a trailing '/' marks a folder
        unsigned mode;
        std::string attributes;
    };
    const Case cases[] = {
        {"song.mp3", 0644, "---A-"}, {"locked.mp3", 0444, "R--A-"}, {".hidden.mp3", 0644, "-H-A-"},
        {"music/", 0755, "----D"},   {".config/", 0555, "RH--D"},
    };
    for (const Case& c : cases) {
        const std::string path = dir / c.name;
        if (c.name.back() == '/') {
            fs::create_directory(path);
        } else {
            Put(path, std::string(1234, 'x'));
        }
        SetModificationTime(path, 1500000000);
        ::chmod(path.c_str(), c.mode);
        // The expected size comes from stat, because a folder's size depends on the file system.
        struct stat status {};
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        EXPECT_EQ(FileDetailsText(path),
                  path + " -  Size=" + FormatThousands(status.st_size) +
                      "  Date=Fri Jul 14 02:40:00 2017  Attributes=" + c.attributes);
        ::chmod(path.c_str(), 0755);
    }
}

// The move succeeds, and a source that does not exist fails quickly without creating the target.
TEST(RenameFileRetry, MovesFileAndRefusesMissingSource) {
    TempDir dir;
    Put(dir / "a.mp3", "song");
    EXPECT_TRUE(RenameFileRetry(dir / "a.mp3", dir / "b.mp3"));
    EXPECT_FALSE(fs::exists(dir / "a.mp3"));
    EXPECT_EQ(Slurp(dir / "b.mp3"), "song");

    const auto start = Clock::now();
    EXPECT_FALSE(RenameFileRetry(dir / "gone.mp3", dir / "c.mp3"));
    // Retrying would take 1.2 s before the source is found missing.
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_FALSE(fs::exists(dir / "c.mp3"));
}

// With both names present, the rename is retried for at least 11 s and then asks one Question. The
// recorder answers No, so both files keep their content. The text must hold a non-empty reason and
// end with each name's existence and "Retry ?".
TEST(RenameFileRetry, NeverReplacesTargetAndAsksAfterRetries) {
    TempDir dir;
    MessageRecorder recorder;  // answers No
    const std::string from = dir / "new.mp3";
    const std::string to = dir / "old.mp3";
    Put(from, "new");
    Put(to, "old");

    const auto start = Clock::now();
    EXPECT_FALSE(RenameFileRetry(from, to));
    EXPECT_GE(Clock::now() - start, 11s);

    EXPECT_EQ(Slurp(from), "new");
    EXPECT_EQ(Slurp(to), "old");
    ASSERT_EQ(recorder.shown.size(), 1u);
    EXPECT_EQ(recorder.shown[0].kind, MessageKind::Question);
    const std::string& text = recorder.shown[0].text;
    EXPECT_NE(text.find("Could not Rename " + from + " to " + to + "\r\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\r\nReason :"), std::string::npos) << text;
    // A "Reason :" line followed directly by CRLF would mean that the reason text was empty.
    EXPECT_EQ(text.find("\r\nReason :\r\n"), std::string::npos) << "reason is missing: " << text;
    EXPECT_NE(text.find("\r\nFile Existence :-\r\n"), std::string::npos) << text;
    const std::vector<std::string> lines = Lines(text);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], from + "=True");
    EXPECT_EQ(lines[lines.size() - 2], to + "=True");
    EXPECT_EQ(lines.back(), "Retry ?");
}

// The test runs only when /dev/shm sits on a different device from the temp folder, where
// rename(2) cannot move the file. The NUL byte checks that the copy keeps binary content.
TEST(RenameFileRetry, MovesAcrossFileSystemsByCopyAndDelete) {
    TempDir dir;
    const std::string other = "/dev/shm/";
    struct stat here {
    }, there{};
    if (::stat(dir.path().c_str(), &here) != 0 || ::stat(other.c_str(), &there) != 0 ||
        here.st_dev == there.st_dev) {
        GTEST_SKIP() << "no second file system beside " << dir.path();
    }
    const std::string from = dir / "a.mp3";
    const std::string to = other + "zr-test-" + std::to_string(::getpid()) + ".mp3";
    Put(from, std::string("song\0data", 9));
    EXPECT_TRUE(RenameFileRetry(from, to));
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(Slurp(to), std::string("song\0data", 9));
    fs::remove(to);
}

// A file that is not there counts as deleted, and a file without write bits is still removed.
TEST(DeleteFileRetry, MissingAndReadOnlyFiles) {
    TempDir dir;
    EXPECT_TRUE(DeleteFileRetry(dir / "missing.mp3"));
    Put(dir / "locked.mp3", "x");
    fs::permissions(dir / "locked.mp3", fs::perms(0444));
    EXPECT_TRUE(DeleteFileRetry(dir / "locked.mp3"));
    EXPECT_FALSE(fs::exists(dir / "locked.mp3"));
}

// As with rename, at least 11 s of retries come before one Question, whose text carries the reason
// and the file's details text just before "Retry ?".
TEST(DeleteFileRetry, AsksWhenDeleteKeepsFailing) {
    TempDir dir;
    MessageRecorder recorder;  // answers No
    // A folder with something in it cannot be unlinked, whoever asks.
    const std::string name = dir / "busy";
    fs::create_directory(name);
    Put(dir / "busy/inside.mp3", "x");

    const auto start = Clock::now();
    EXPECT_FALSE(DeleteFileRetry(name));
    EXPECT_GE(Clock::now() - start, 11s);

    EXPECT_TRUE(fs::exists(dir / "busy/inside.mp3"));
    ASSERT_EQ(recorder.shown.size(), 1u);
    EXPECT_EQ(recorder.shown[0].kind, MessageKind::Question);
    const std::string& text = recorder.shown[0].text;
    EXPECT_NE(text.find("Could not Delete " + name + "\r\nReason :"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nFile Details :-\r\n" + FileDetailsText(name) + "\r\nRetry ?"),
              std::string::npos)
        << text;
}

TEST_F(InTempFolder, ExpandPathMask) {
    fs::create_directory("music");
    Put("music/a.mp3", "x");
    const std::string music = cwd + "/music";
    const std::pair<std::string, std::string> cases[] = {
        {"music/", music + "/*.*"},
        {"music", music + "/*.*"},
        {"  music  ", music + "/*.*"},
        {"+" + music, "+" + music + "/*.*"},
        {"+music/", "+" + music + "/*.*"},
        {music + "/*.mp3", music + "/*.mp3"},
        {"*.mp3", cwd + "/*.mp3"},
        {music + "/a.mp3", music + "/a.mp3"},
        {"music/../music/./a.mp3", music + "/a.mp3"},
        {"new.m3u", cwd + "/new.m3u"},
        {"", ""},
        {"   ", ""},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(ExpandPathMask(path), expected) << "'" << path << "'";
    }
}

// A folder that does not exist leaves the current folder unchanged, and ".." is taken relative to
// the current one.
TEST_F(InTempFolder, ChangeDriveDir) {
    fs::create_directory("music");
    ChangeDriveDir(cwd + "/music");
    EXPECT_EQ(fs::current_path(), cwd + "/music");
    ChangeDriveDir(cwd + "/missing");
    EXPECT_EQ(fs::current_path(), cwd + "/music");
    ChangeDriveDir("..");
    EXPECT_EQ(fs::current_path(), cwd);
}

// The 50 ms timer must fire during the 300 ms wait, and the wait must last nearly its full length.
TEST(WaitWithMessages, HandlesEventsWhileWaiting) {
    bool fired = false;
    QTimer::singleShot(50, [&] { fired = true; });
    const auto start = Clock::now();
    WaitWithMessages(300);
    EXPECT_TRUE(fired);
    EXPECT_GE(Clock::now() - start, 290ms);
}

// A zero or negative wait returns without handling events, so even a 0 ms timer has not fired yet.
TEST(WaitWithMessages, ZeroOrLessReturnsAtOnce) {
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    WaitWithMessages(0);
    WaitWithMessages(-5);
    EXPECT_FALSE(fired);
}
