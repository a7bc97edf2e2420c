// Recordings whose process was killed before they were saved. While a
// recording runs, its sound is in a temporary file beside the file named for
// it (platform/waverecorder), kept a whole WAV file of all but its last second,
// and a note in the per-user data folder tells which file it is for. The next
// start, or the next recording into the same folder, gives the sound its name.
//
// User-interface thread; nothing blocks beyond the file system's calls.
#pragma once

#include <string>
#include <vector>

// Notes that this process records into `file`, until NoteRecordingEnded.
void NoteRecordingStarted(const std::string& file);
void NoteRecordingEnded();

// Recovers the recordings in `folder` whose process is gone: each temporary
// holding sound gets its sizes from its length and is renamed to the
// recording's own name, or to "NAME (recovered).wav" when that name now holds
// more than the empty file a recording starts from. One line for each, to tell
// the user. Temporaries without sound, and any other stale temporary, stay for
// RemoveStaleSiblingFiles.
std::vector<std::string> RecoverRecordings(const std::string& folder);

// Recovers in the folder of every note left by a process that is gone, and
// removes those notes. The lines to tell, as RecoverRecordings gives them.
std::vector<std::string> RecoverKilledRecordings();
