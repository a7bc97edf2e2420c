// Files that take another file's place: a fresh temporary file beside the
// target, written in full and then renamed over it, so that the target is
// always either the old file or the new one; and the removal of such files that
// a killed process left behind.
//
// The temporary is named "." + the target's name + ".~" + the process id + "."
// + a counter, in the target's folder; RemoveStaleSiblingFiles knows that form
// and nothing else. Any thread; nothing blocks beyond the file system's calls.
#pragma once

#include <string>
#include <vector>

// A fresh file in `target`'s folder, open for writing, with the target's
// permissions when it exists, that no other writer uses; its name in `tempName`.
// -1 when it cannot be made (errno tells why; EACCES for a target that may not
// be written).
int CreateSiblingFile(const std::string& target, std::string& tempName);

// Waits until the data of the open file `fd` is on the disk. True when it is,
// or when the file system cannot sync (it then has nothing better to offer).
bool SyncFileData(int fd);

// Makes a rename in `folder` last across a power loss; best effort.
void SyncFolder(const std::string& folder);

// A temporary (of the form above) whose process no longer runs: what a save or
// a recording left when it was killed.
struct StaleSiblingFile {
    std::string path;    // the temporary itself
    std::string target;  // the file it was to replace, in the same folder
};

// The stale temporaries in `folder` that are regular files. Files of running
// processes, of other users' processes and anything else are not listed.
std::vector<StaleSiblingFile> StaleSiblingFiles(const std::string& folder);

// Deletes the stale temporaries of `folder`. Failures are ignored.
void RemoveStaleSiblingFiles(const std::string& folder);
