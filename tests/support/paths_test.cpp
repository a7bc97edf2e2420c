/*
 * Tests the path helpers: how a redirect folder and an installed-program check choose where
 * program files go, how XDG variables fall back to folders below HOME, how the running program's
 * own path and folder come from /proc/self/exe, and small string helpers for positions, extensions
 * and random letters. ScopedEnv changes an environment variable only for the span of one test and
 * then restores it, so cases that read HOME or XDG_* stay independent. ExpectMountPointOf checks a
 * PathRoot result against device numbers from stat rather than against the text alone.
 */
#include "support/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "tests/testing.h"

namespace fs = std::filesystem;

namespace {

// A failed stat is reported as a test failure, and the zero-initialised status then gives device
// 0.
dev_t DeviceOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_dev;
}

// True when `root` is the top folder of the file system holding `path`.
void ExpectMountPointOf(const std::string& path, const std::string& root) {
    ASSERT_FALSE(root.empty());
    EXPECT_EQ(root.back(), '/') << root;
    // rfind starting at 0 only looks at the very beginning, so a result of 0 means path starts
    // with root.
    EXPECT_EQ(path.rfind(root, 0), 0u) << root << " is not above " << path;
    EXPECT_EQ(DeviceOf(root), DeviceOf(path)) << root;
    // "/" is its own parent, so the device comparison below could never differ there.
    if (root != "/") {
        // Crossing a mount point changes the device number, so equal numbers for root and its
        // parent mean root is an ordinary folder inside a larger file system.
        EXPECT_NE(DeviceOf(root + ".."), DeviceOf(root)) << root << " is not a mount point";
    }
}

// Sets an environment variable for one test and puts the old value back afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        // getenv gives null for an unset variable; old_ then stays empty, which tells the
        // destructor to unset rather than restore.
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    // A copy would run its own destructor and restore the old value a second time.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

// An empty redirect leaves the program path as it is; otherwise the program's file name goes below
// the redirect with a single slash, so "/srv/shared" and "/srv/shared/" both give
// "/srv/shared/zurezoza".
TEST(RedirectedProgramPath, PutsProgramNameInRedirectFolder) {
    struct Case {
        std::string redirect;
        std::string expected;
    };
    const Case cases[] = {
        {"/srv/shared", "/srv/shared/zurezoza"},
        {"/srv/shared/", "/srv/shared/zurezoza"},
        // The redirect is taken as stored: a line break stays part of the folder name.
        {"/srv/shared\n", "/srv/shared\n/zurezoza"},
        {"", "/opt/app/zurezoza"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RedirectedProgramPath("/opt/app/zurezoza", c.redirect), c.expected)
            << "'" << c.redirect << "'";
    }
}

// A non-empty redirect decides whatever installed says; only without one does an installed program
// move to the data folder plus its name.
TEST(ProgramFilesPath, RedirectWinsThenAnInstalledProgramUsesTheDataFolder) {
    struct Case {
        std::string redirect;
        bool installed;
        std::string expected;
    };
    const Case cases[] = {
        {"", false, "/opt/app/zurezoza"},
        {"", true, "/home/u/.local/share/zurezoza/zurezoza"},
        {"/srv/shared", false, "/srv/shared/zurezoza"},
        {"/srv/shared", true, "/srv/shared/zurezoza"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProgramFilesPath("/opt/app/zurezoza", c.redirect, c.installed,
                                   "/home/u/.local/share/zurezoza/"),
                  c.expected)
            << "'" << c.redirect << "' " << c.installed;
    }
}

// A program counts as installed here only when prefix/share/applications holds a .desktop file
// with the program's own name; "other" next to it has none and stays uninstalled.
TEST(IsInstalledProgram, UnwritableFolderOrLauncherInItsInstallation) {
    TempDir dir;
    fs::create_directories(dir / "built");
    fs::create_directories(dir / "prefix/bin");
    EXPECT_FALSE(IsInstalledProgram(dir / "built/zurezoza"));
    EXPECT_FALSE(IsInstalledProgram(dir / "prefix/bin/zurezoza"));
    fs::create_directories(dir / "prefix/share/applications");
    Put(dir / "prefix/share/applications/zurezoza.desktop", "[Desktop Entry]\n");
    EXPECT_TRUE(IsInstalledProgram(dir / "prefix/bin/zurezoza"));
    EXPECT_FALSE(IsInstalledProgram(dir / "prefix/bin/other"));
    // The superuser may write everywhere; a read-only file system shows the rule for everyone.
    if (::access("/proc/self", W_OK) != 0) {
        // /proc/self cannot be written to, so a program there counts as installed without any
        // desktop file.
        EXPECT_TRUE(IsInstalledProgram("/proc/self/zurezoza"));
    }
}

TEST(XdgFolder, AbsoluteVariableElseBelowHome) {
    TempDir dir;
    // HOME points into the temporary folder, so the fallback path lands there.
    const ScopedEnv home("HOME", dir.path());
    {
        const ScopedEnv config("XDG_CONFIG_HOME", dir / "conf");
        EXPECT_EQ(XdgFolder("XDG_CONFIG_HOME", ".config"), dir / "conf/");
    }
    // Empty and relative values are both ignored and give HOME plus ".config/", always with a
    // trailing slash.
    for (const char* value : {"", "relative/conf"}) {
        const ScopedEnv config("XDG_CONFIG_HOME", value);
        EXPECT_EQ(XdgFolder("XDG_CONFIG_HOME", ".config"), dir / ".config/") << value;
    }
}

TEST(AppParamStr, ProgramPathAndMissingArguments) {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    // The expected value below is the plain program path, so the test requires no
    // redirect_exes.txt beside the binary.
    ASSERT_FALSE(fs::exists(fs::path(self).parent_path() / "redirect_exes.txt"));
    EXPECT_EQ(AppParamStr(0), self);
    // Indexes past the last argument and negative ones give an empty string.
    EXPECT_EQ(AppParamStr(1000), "");
    EXPECT_EQ(AppParamStr(-1), "");
}

TEST(ProgramDirectory, FolderOfProgramAndItsParent) {
    const fs::path self = fs::read_symlink("/proc/self/exe");
    // true goes one folder higher: for /a/b/test, false gives "/a/b/" and true gives "/a/".
    EXPECT_EQ(ProgramDirectory(false), self.parent_path().string() + "/");
    EXPECT_EQ(ProgramDirectory(true), self.parent_path().parent_path().string() + "/");
    EXPECT_EQ(AppDir(), ProgramDirectory(false));
}

// Positions are 1-based: "/" in "/a/b/" is 5 and overlapping "aa" in "aaa" is 2; no match, an
// empty needle or a needle longer than the text give 0.
TEST(LastPos, OneBasedLastOccurrence) {
    struct Case {
        std::string sub;
        std::string text;
        int expected;
    };
    const Case cases[] = {
        {"/", "/a/b/", 5}, {"aa", "aaa", 2}, {"x", "abc", 0},  {"/", "/", 1},
        {"", "abc", 0},    {"abc", "ab", 0}, {"b", "abcb", 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LastPos(c.sub, c.text), c.expected) << "'" << c.sub << "' in '" << c.text << "'";
    }
}

TEST(PathRoot, MountPointOfPathWithTrailingSlash) {
    EXPECT_EQ(PathRoot("/"), "/");

    TempDir dir;
    ExpectMountPointOf(dir.path(), PathRoot(dir.path()));
    // A file that does not exist yet is placed by the nearest folder that does.
    EXPECT_EQ(PathRoot(dir / "not/yet/here.wav"), PathRoot(dir.path()));

    const std::string cwd = fs::current_path().string();
    // An empty path stands for the current folder.
    ExpectMountPointOf(cwd, PathRoot(""));

    // Only checked where /dev/shm is its own mount; with or without a file name after it, the root
    // is the same and ends with a slash.
    if (DeviceOf("/dev/shm") != DeviceOf("/dev")) {
        EXPECT_EQ(PathRoot("/dev/shm/some-file.wav"), "/dev/shm/");
        EXPECT_EQ(PathRoot("/dev/shm"), "/dev/shm/");
    }
}

// The folder is looked up once per process; ctest runs each case in a process of its own.
TEST(UserDataDir, FolderUnderXdgDataHomeIsCreated) {
    TempDir dir;
    const ScopedEnv dataHome("XDG_DATA_HOME", dir / "data");
    EXPECT_EQ(UserDataDir(), dir / "data/razirez/");
    EXPECT_TRUE(fs::is_directory(dir / "data/razirez"));
}

TEST(UserDataDir, RelativeXdgDataHomeIsIgnored) {
    TempDir dir;
    const ScopedEnv home("HOME", dir.path());
    const ScopedEnv dataHome("XDG_DATA_HOME", "relative/data");
    // A relative XDG_DATA_HOME is treated as unset, so the folder falls back to HOME plus
    // ".local/share/".
    EXPECT_EQ(UserDataDir(), dir / ".local/share/razirez/");
    EXPECT_TRUE(fs::is_directory(dir / ".local/share/razirez"));
}

TEST(RandomLetters, CapitalsOnlyAndEveryOneOfThem) {
    EXPECT_EQ(RandomLetters(0), "");
    const std::string twenty = RandomLetters(20);
    ASSERT_EQ(twenty.size(), 20u);
    for (const char c : twenty) {
        EXPECT_TRUE(c >= 'A' && c <= 'Z') << c;
    }
    // In a thousand draws a letter is missed with a chance of less than 1 in 10^15.
    const std::string many = RandomLetters(1000);
    // Twenty-six distinct characters out of 'A' to 'Z' means each capital occurred.
    EXPECT_EQ(std::set<char>(many.begin(), many.end()).size(), 26u);
}

// Only the last component's last extension changes: "/a.b/take" gains ".wav", "x.tar.gz" becomes
// "x.tar.wav", and a name starting with a dot is replaced whole, giving ".wav".
TEST(ChangeFileExt, ReplacesOrAddsTheExtensionOfTheFileName) {
    struct Case {
        const char* path;
        const char* result;
    };
    for (const Case& c :
         {Case{"/rec/song.mp3", "/rec/song.wav"}, Case{"/rec/Take 1", "/rec/Take 1.wav"},
          Case{"/a.b/take", "/a.b/take.wav"}, Case{"/rec/x.tar.gz", "/rec/x.tar.wav"},
          Case{"/rec/.hidden", "/rec/.wav"}, Case{"", ".wav"}}) {
        EXPECT_EQ(ChangeFileExt(c.path, ".wav"), c.result) << c.path;
    }
}
