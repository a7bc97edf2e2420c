/*
 * Starts programs, opens documents and web addresses, and finds top-level windows by caption.
 * RunCommandLine splits a line into shell-style words and RunProgram takes words as given; both
 * end in StartProgram, which spawns through the PATH search. StartProgram either polls every 450
 * ms with window events handled until the child ends, or records the child in a list that every
 * later start clears of ended children. OpenDocument tries the default program for an extension
 * first, then runs an executable file directly, then hands the target to the desktop.
 */
#include "support/launch.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QString>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/desktopshell.h"
#include "platform/textcodec.h"
#include "platform/windowlist.h"
#include "support/fields.h"
#include "support/files.h"
#include "support/reports.h"

// Passed to posix_spawnp so the child gets this process's current environment.
extern char** environ;

namespace {

constexpr int kExitPollMs = 450;
constexpr size_t kCaptionPrefixLimit = 90;
constexpr qsizetype kCaptionReadLimit = 98;

// Programs started without waiting; collected once they have ended, so that
// none lingers as a zombie.
std::vector<pid_t> unwaitedChildren;

// waitpid with WNOHANG answers 0 only while the child still runs; an ended child (its pid) or an
// error (-1) removes the entry, so the list keeps only running children.
void CollectEndedChildren() {
    std::erase_if(unwaitedChildren,
                  [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
}

// Only the text side is lower-cased, so `prefix` must already be lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && LowerText(text.substr(0, prefix.size())) == prefix;
}

// The extension of the last path component, dot included; empty when it has none.
std::string Extension(std::string_view target) {
    // Example: "dir.v2/file" has its dot at 3, before the slash at 6, so it gives empty;
    // "a/b.tar.gz" gives ".gz".
    const size_t slash = target.rfind('/');
    const size_t dot = target.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        return std::string();
    }
    return std::string(target.substr(dot));
}

// A folder has execute permission too, so S_ISREG keeps folders out.
bool IsExecutableFile(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

std::string JoinWords(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) {
        line += (line.empty() ? "" : " ") + word;
    }
    return line;
}

int64_t StartProgram(const std::vector<std::string>& words, bool wait, std::string_view shownAs) {
    CollectEndedChildren();
    // Starting from ENOENT makes an empty word list or an empty program name fail like a program
    // that cannot be found.
    int error = ENOENT;
    pid_t pid = -1;
    if (!words.empty() && !words.front().empty()) {
        std::vector<char*> argv;
        for (const std::string& word : words) {
            // The pointers point into `words`, which outlives the spawn call; the vector ends with
            // the null that execvp-style calls need.
            argv.push_back(const_cast<char*>(word.c_str()));
        }
        argv.push_back(nullptr);
        error = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    }
    if (error != 0) {
        Report("Could not launch " + std::string(shownAs) + "\r\n" + std::strerror(error));
        return -1;
    }
    if (!wait) {
        unwaitedChildren.push_back(pid);
        return pid;
    }
    // The loop ends when waitpid answers the pid or -1; the exit status is not kept and the pid is
    // returned either way.
    while (::waitpid(pid, nullptr, WNOHANG) == 0) {
        WaitWithMessages(kExitPollMs);
    }
    return pid;
}

}  // namespace

bool LooksLikeUrl(std::string_view text) {
    for (const std::string_view scheme :
         {"http://", "https://", "ftp://", "www.", "news://", "file://"}) {
        if (StartsWithNoCase(text, scheme)) {
            return true;
        }
    }
    return false;
}

std::string AssociatedProgram(std::string_view ext) {
    return DefaultProgramForExtension(ext);
}

// Example: `say "a \"b\"" 'c d'` gives the words say, a "b" and c d. A pair of empty quotes still
// gives an empty word, since inWord is set before the quote is read.
std::vector<std::string> SplitCommandLine(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (inWord) {
                words.push_back(std::move(word));
                word.clear();
                inWord = false;
            }
            continue;
        }
        inWord = true;
        if (c == '\'') {
            const size_t close = line.find('\'', i + 1);
            const size_t end = close == std::string_view::npos ? line.size() : close;
            word.append(line.substr(i + 1, end - i - 1));
            // i is left on the closing quote (or at the end), and the loop's ++i steps past it; an
            // unclosed single quote takes the rest of the line.
            i = end;
        } else if (c == '"') {
            // Inside double quotes a backslash escapes only ", \, $ and `; before any other byte
            // it is kept as it stands.
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] == '\\' && i + 1 < line.size() &&
                    std::strchr("\"\\$`", line[i + 1]) != nullptr) {
                    ++i;
                }
                word += line[i];
            }
        } else if (c == '\\' && i + 1 < line.size()) {
            word += line[++i];
        } else {
            word += c;
        }
    }
    if (inWord) {
        words.push_back(std::move(word));
    }
    return words;
}

int64_t RunCommandLine(std::string_view commandLine, bool wait) {
    return StartProgram(SplitCommandLine(commandLine), wait, commandLine);
}

int64_t RunProgram(const std::vector<std::string>& words, bool wait) {
    return StartProgram(words, wait, JoinWords(words));
}

void OpenDocument(std::string_view target) {
    if (TrimText(target).empty()) {
        return;
    }
    // A target quoted by its caller names the text inside the quotes.
    std::string document(target);
    if (document.size() >= 2 && document.front() == '"' && document.back() == '"') {
        document = document.substr(1, document.size() - 2);
    }
    const std::string ext = Extension(document);
    // The commas around the key stop a partial extension such as ".ex" from matching ".exe" in the
    // list. Program extensions leave associationExt empty, so they skip the association step.
    const std::string programKey = "," + LowerText(ext) + ",";
    std::string associationExt;
    if (LooksLikeUrl(document)) {
        associationExt = ".htm";
    } else if (std::string_view(",.dll,.exe,.cmd,.bat,.com,").find(programKey) ==
               std::string_view::npos) {
        // A page with an anchor (page.htm#intro) opens like a page.
        const std::string lower = LowerText(document);
        const size_t hash = lower.find('#');
        // Example: "Page.HTM#intro" has ".htm" at 4, before '#' at 8, so it opens as ".htm".
        size_t htm = lower.find(".htm");
        if (htm == std::string::npos) {
            htm = lower.find(".shtm");
        }
        associationExt =
            (htm != std::string::npos && hash != std::string::npos && htm < hash) ? ".htm" : ext;
    }
    if (!associationExt.empty() && OpenWithDefaultProgram(associationExt, document)) {
        return;
    }
    if (IsExecutableFile(document)) {
        RunProgram({document}, false);
        return;
    }
    OpenWithDesktop(document);
}

void ShowFileProperties(const std::string& path) {
    if (!ShowItemPropertiesInFileManager(path)) {
        ShowPropertiesWindow(path, FileDetailsText(path));
    }
}

// The first window whose caption begins with `prefix`, ignoring case, wins; an empty prefix
// matches the first listed window.
uint32_t FindWindowByCaption(std::string_view prefix) {
    const QString wanted = DisplayText(prefix).left(kCaptionPrefixLimit);
    for (const TopLevelWindow& window : ListTopLevelWindows()) {
        const QString caption = DisplayText(window.caption).left(kCaptionReadLimit);
        if (caption.left(wanted.size()).compare(wanted, Qt::CaseInsensitive) == 0) {
            return window.id;
        }
    }
    return 0;
}

void BringAppToFront() {
    BringToFront(ApplicationMainWindow());
}
