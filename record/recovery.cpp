/*
 * Keeps a note, in the per-user data folder, of the file this process records into, and turns the
 * temporaries of gone processes back into WAV files. NoteRecordingStarted writes the file name
 * into a sibling-file temporary of NoteTarget, so StaleSiblingFiles later finds the note exactly
 * as it finds recording temporaries; RecoverKilledRecordings reads each such note and runs
 * RecoverRecordings on that recording's folder. NoteFile holds this process's note name, empty
 * when it has none.
 */
#include "record/recovery.h"

#include <unistd.h>

#include <filesystem>
#include <optional>

#include "platform/riff.h"
#include "platform/siblingfile.h"
#include "record/wavefile.h"
#include "support/fields.h"
#include "support/files.h"
#include "support/paths.h"

namespace fs = std::filesystem;

namespace {

// The note is itself a temporary beside "recording" in the per-user data
// folder, so that the notes of processes that are gone are found as their
// temporaries are.
std::string NoteTarget() {
    return UserDataDir() + "recording";
}

std::string& NoteFile() {
    static std::string name;
    return name;
}

bool IsWaveName(const std::string& name) {
    // Compares the extension without regard to ASCII case, so ".wav" and ".Wav" both count.
    return UpperText(fs::path(name).extension().string()) == ".WAV";
}

// True when `file` is missing or still the empty file a recording starts from.
bool MayBeReplaced(const std::string& file) {
    std::error_code error;
    // symlink_status sees a link itself, even a dangling one, as existing; a status that cannot be
    // read counts as missing.
    if (!fs::exists(fs::symlink_status(file, error))) {
        return true;
    }
    const std::optional<WaveFileLayout> layout = ReadWaveFileLayout(file);
    // A file that is no readable WAV file, or holds more sound than the initial 260 bytes, is
    // kept.
    return layout && layout->dataSize <= kInitialDataSize;
}

// "NAME (recovered).wav", or with a number when that is taken too.
std::string RecoveredName(const std::string& target) {
    const fs::path path(target);
    const std::string stem = (path.parent_path() / path.stem()).string();
    const std::string extension = path.extension().string();
    std::string name = stem + " (recovered)" + extension;
    // For "/a/take.wav" the names tried are "/a/take (recovered).wav", then "/a/take (recovered
    // 2).wav" and so on.
    for (int n = 2; fs::exists(name); ++n) {
        name = stem + " (recovered " + std::to_string(n) + ")" + extension;
    }
    return name;
}

}  // namespace

void NoteRecordingStarted(const std::string& file) {
    // Ends any earlier note first, so the process holds at most one.
    NoteRecordingEnded();
    std::string note;
    const int fd = CreateSiblingFile(NoteTarget(), note);
    if (fd < 0) {
        return;  // without the note, the next recording into the folder still recovers it
    }
    const std::string line = file + "\n";
    const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    // A short write removes the note, so no note with a cut file name is left behind.
    if (written) {
        NoteFile() = note;
    } else {
        ::unlink(note.c_str());
    }
}

void NoteRecordingEnded() {
    if (!NoteFile().empty()) {
        ::unlink(NoteFile().c_str());
        NoteFile().clear();
    }
}

std::vector<std::string> RecoverRecordings(const std::string& folder) {
    std::vector<std::string> told;
    for (const StaleSiblingFile& stale : StaleSiblingFiles(folder)) {
        if (!IsWaveName(stale.target)) {
            continue;
        }
        // RepairWaveFileSizes gives the sound bytes it found; none or 0 skips the file.
        const std::optional<uint32_t> sound = RepairWaveFileSizes(stale.path);
        if (!sound || *sound == 0) {
            continue;
        }
        const std::string name =
            MayBeReplaced(stale.target) ? stale.target : RecoveredName(stale.target);
        // The temporary lies beside its target, so the rename stays in one folder; a failure is
        // told and the temporary kept.
        if (::rename(stale.path.c_str(), name.c_str()) != 0) {
            told.push_back("Could not recover the unsaved recording " + stale.path + ": " +
                           LastErrorText());
            continue;
        }
        SyncFolder(fs::path(name).parent_path().string());
        std::string length;
        if (const std::optional<WaveFileLayout> layout = ReadWaveFileLayout(name)) {
            if (const auto format = WaveFormat::FromBytes(layout->format);
                format && format->avgBytesPerSec > 0) {
                // Length in whole seconds: 110250 sound bytes at 11025 bytes per second give "
                // (10s)".
                length = " (" + DurationText(int64_t{*sound} / format->avgBytesPerSec) + ")";
            }
        }
        told.push_back("Recovered a recording that was not saved: " + name + length);
    }
    return told;
}

std::vector<std::string> RecoverKilledRecordings() {
    std::vector<std::string> told;
    for (const StaleSiblingFile& note : StaleSiblingFiles(UserDataDir())) {
        if (note.target != NoteTarget()) {
            continue;
        }
        // The note holds the file name and a newline, which TrimText strips; the note is removed
        // afterwards whether or not anything was recovered.
        const std::string file = TrimText(ReadWholeFile(note.path));
        if (!file.empty()) {
            const std::vector<std::string> lines =
                RecoverRecordings(fs::path(file).parent_path().string());
            told.insert(told.end(), lines.begin(), lines.end());
        }
        ::unlink(note.path.c_str());
    }
    return told;
}
