// The simple sound player: one WAV file played over and over without a gap at
// the loop point, beside whatever the media control plays.
//
// User-interface thread only; nothing blocks. The sound joins the player's one
// sound output (platform/soundoutput) like everything it plays. A file that
// cannot be played gives silence and no message.
#pragma once

#include <functional>
#include <string>

// Starts `fileName` looping endlessly, in place of any sound this player was
// playing. Returns at once.
void PlaySoundLoop(const std::string& fileName);

// Stops every sound of this player at once.
void StopSounds();

// True while a loop is sounding (or about to, once its file is ready).
bool SoundLooping();

// Runs on the user-interface thread each time the loop goes back to the start.
void SetSoundLoopObserver(std::function<void()> observer);

// Plays a sound of the desktop's sound theme by name ("SystemQuestion",
// "SystemAsterisk"). There is no sound theme to play here: it stays silent.
void PlaySystemSound(const std::string& alias);
