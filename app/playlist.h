// The playlist's building blocks, apart from the window: finding media files,
// sorting, picking the entry of an order position.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The most entries a playlist holds; the play order is an array of this size.
inline constexpr int kMaxPlaylistEntries = 500000;

// The media files the open dialog offers and a folder scan takes. A scan takes
// only the extensions written out here: "*.mid*", "*.aif*", "*.wm*" and "*.as?"
// match in the dialog and for jingles, but a scan passes over MIDI, ".aif",
// WMV and ASF files. ".ts" may also name other files than MPEG transport
// streams (TypeScript sources): a scan takes them all the same.
inline constexpr std::string_view AudioMasks =
    "*.mid*;*.wav;*.mp3;*.wma;*.au;*.aif*;*.asx;*.rmi;*.snd;*.cda;*.ogg;*.flp;*.mp2;*.ra;"
    "*.flac;*.opus;*.oga;*.m4a;*.aac;*.wv;*.ape;*.mka;*.aiff";
inline constexpr std::string_view VideoMasks =
    "*.mov;*.avi;*.mpg;*.mpeg;*.m1v;*.wm*;*.qt;*.as?;*.rm;*.ram;*.flv;"
    "*.mkv;*.mp4;*.m4v;*.webm;*.ts";

// Appends to `entries` every file below `folder` (a folder path ending in '/'),
// depth first in the order the file system lists them, whose name the pattern
// list `mask` accepts and whose extension (lower-cased, dot included) is one
// written out in AudioMasks or VideoMasks (so "*.mid*" admits nothing). Only
// regular files are taken, directly or through a link (no FIFOs, sockets or
// devices); links to folders are not followed. Hidden files and folders count;
// unreadable folders are skipped silently. Entries
// beyond `limit` in all are not appended but counted in `leftOut`.
void ScanDirectory(const std::string& folder, std::string_view mask,
                   std::vector<std::string>& entries, size_t limit, size_t& leftOut);

// Sorts paths by their bytes with ASCII letters compared regardless of case.
void SortPlaylist(std::vector<std::string>& entries);

// Wraps `orderPos` into 0 .. count-1 (below 0 becomes the last position, count
// or more the first), records it in `startedOrderPos` and returns the playlist
// index at that order position. `count` must be at least 1.
int32_t PickEntry(int32_t& orderPos, int32_t& startedOrderPos,
                  const std::vector<int32_t>& playOrder, int32_t count);
