// File access with retries.
//
// Every operation that can fail for a moment (a file held by another program,
// a slow network mount) is tried again on a fixed schedule before it gives up.
// Failures come back as a neutral value (empty text, false, 0); those the user
// must know about are told through Report, and renames and deletes that keep
// failing end in a Retry question. Nothing throws. File contents are byte texts.
//
// User-interface thread only. OpenFileRetry, ReadWholeFile, WriteWholeFile and
// GetFileSize64 handle window events while they wait between attempts (up to
// about 0.84 s), so a timer may run in the middle of them. RenameFileRetry and
// DeleteFileRetry sleep without handling events (up to 12 s before their question).
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

// Waits `ms` milliseconds while window events go on being handled (timers,
// input, repaints), then returns. 0 or less returns at once. Without an
// application object it simply sleeps.
void WaitWithMessages(int ms);

// The system's text for the calling thread's last error (errno), empty when there is none.
std::string LastErrorText();

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Opens with a stdio mode ("rb", "wb", "ab", "r+b"); up to 10 attempts 93 ms
// apart. Null when every attempt failed (errno tells why). Reports nothing.
FileHandle OpenFileRetry(const std::string& name, const char* mode);

// The whole file as bytes; empty for a missing, empty or unreadable file
// ("Could not Open" is reported when the file exists but cannot be opened).
std::string ReadWholeFile(const std::string& name);

// Writes `text` as the whole file, or appends it when the name begins with '+'.
// A whole-file write goes to a new file beside the target (".name.~pid.n"),
// which is synced to the disk and then replaces it, so the target is never left
// half-written or empty (killed program, full disk, power loss).
// True when every byte was written; a failure to open ("Could not Open") or to
// write ("Could not Write") is reported. Appending an empty text touches nothing.
bool WriteWholeFile(std::string_view name, std::string_view text);

// The size in bytes, 0 when it cannot be had. A missing file answers at once;
// other failures are tried 10 times 83 ms apart; a size of 0 is asked once more
// after 250 ms, since the file may still be being written.
int64_t GetFileSize64(const std::string& name);

// True when a file or folder of that name exists.
bool FileExistsCheck(const std::string& name);

// A time as a date-time number: days since 30 December 1899 plus the fraction
// of the day, local time.
double DateTimeFromTime(std::time_t time);

// The last-write time as a date-time number, to the file system's resolution
// (nanoseconds on most); 0 when the file is missing.
double GetFileDateTime(const std::string& name);

// "name -  Size=1,234  Date=Wed Dec 21 10:15:00 2016  Attributes=R-HAD"-style
// line; "name - File or Directory does not Exist" when it cannot be examined.
std::string FileDetailsText(const std::string& name);

// Renames without replacing an existing target, across file systems by copy
// and delete. Failures are retried every 120 ms; after 100 failures the user is
// asked whether to retry. True when the file now bears the new name.
bool RenameFileRetry(const std::string& from, const std::string& to);

// Deletes the file (true at once when it does not exist). Failures are retried
// every 120 ms; after 100 failures the user is asked whether to retry.
bool DeleteFileRetry(const std::string& name);

// The full path of `path` (which may begin with '+', kept in front); a folder
// becomes the mask "folder/*.*". A path with '*' or '?' comes back as a full path.
std::string ExpandPathMask(std::string_view path);

// Makes `path` the current folder; failures are ignored.
void ChangeDriveDir(const std::string& path);
