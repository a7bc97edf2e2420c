// The playlist files (".CPLY", ".cold", ".cbak"): two header lines of exactly
// ten digits each (the order position and the media position in ms), then one
// path per line in play order, every line ending in CR LF. The header is always
// 24 bytes, so it can be rewritten in place at every track start.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr size_t kPlaylistHeaderBytes = 24;

// The 24-byte header.
std::string PlaylistHeader(int32_t startedOrderPos, int32_t lastPosition);

// The whole file: the header, then playlist[playOrder[i]] for i = 0 .. count-1.
std::string PlaylistFileText(const std::vector<std::string>& playlist,
                             const std::vector<int32_t>& playOrder, int32_t startedOrderPos,
                             int32_t lastPosition);

struct PlaylistFileContent {
    std::vector<std::string> entries;
    int32_t orderPos = 0;
    int32_t resumePosition = -1;  // -1: none
    size_t leftOut = 0;           // entries beyond the limit, not loaded
};

// Reads a playlist file's text. Lines end at CR LF, LF or CR; empty lines are
// skipped. When the first two lines are whole numbers (leading blanks, an
// optional sign, digits) they are the order position and the resume position;
// otherwise (a list written by hand or by another program) every line is an
// entry, at order position 0 with no resume position. At most `limit` entries
// are taken.
PlaylistFileContent ParsePlaylistFile(std::string_view text, size_t limit);

// Writes the header over the first 24 bytes of an existing file, leaving the
// entries untouched. False (and nothing written or reported) when the file
// cannot be opened.
bool RewritePlaylistHeader(const std::string& path, int32_t startedOrderPos, int32_t lastPosition);
