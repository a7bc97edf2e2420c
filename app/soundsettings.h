// The settings of the player's sound, kept in "sound.ini" beside the settings
// file: an INI file with a section [sound] (levelling, ducking, segues,
// crossfades, dead air) and a section [broadcast] (streaming to an Icecast
// server).
//
//   [sound]
//   level = on            play every track at one loudness
//   level_target = -18    that loudness, LUFS (-40 .. -5)
//   ...
//
// Reading never fails: unknown sections and keys are passed over, and a value
// that cannot be taken gives the key's default and one line of complaint.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct SoundSettings {
    // [sound]
    bool level = true;
    double levelTarget = -18;  // LUFS
    bool duck = true;
    double duckDb = 10;
    bool segue = false;
    double silenceDb = -50;  // dBFS
    double crossfade = 0;    // s, 0 .. 10
    double deadAir = 0;      // s, 0 = off

    // [broadcast]
    std::string url;  // icecast://USER:PASSWORD@HOST:PORT/MOUNT; empty: no broadcast
    int bitrate = 128;  // kbit/s
    std::string name;
    std::string genre;
    std::string description;
    bool local = true;  // the local sink sounds too

    bool operator==(const SoundSettings&) const = default;
};

// The settings the text holds over the defaults. Each value that is bad, out
// of range or not a number adds a line to `complaints` ("sound.ini: level_target
// = loud is no number from -40 to -5; -18 is used").
SoundSettings ParseSoundSettings(std::string_view text, std::vector<std::string>* complaints);

// The whole file's text for `settings`, every key written.
std::string FormatSoundSettings(const SoundSettings& settings);

// The file's name in the folder of `settingsFile`.
std::string SoundSettingsFile(const std::string& settingsFile);
