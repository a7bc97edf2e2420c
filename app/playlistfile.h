// The playlist files (".CPLY", ".cold", ".cbak"): two header lines of exactly
// ten digits each (the order position and the media position in ms), then one
// path per line in play order, every line ending in CR LF. The header is always
// 24 bytes, so it can be rewritten in place at every track start. A path that
// holds a line break or a zero byte (or begins with "file://") is written as
// "file://" and the path with its control characters and '%' as %XX, so that it
// stays one entry.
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
// entry, at order position 0 with no resume position. An entry beginning with
// "file://" is the rest of the line with its %XX decoded (a line that decodes
// to nothing is skipped). At most `limit` entries are taken.
PlaylistFileContent ParsePlaylistFile(std::string_view text, size_t limit);

// Whether `text` begins with a header of exactly 24 bytes: two numbers of ten
// characters (as the loader reads them), each followed by CR LF.
bool StartsWithPlaylistHeader(std::string_view text);

// What RewritePlaylistHeader did.
enum class HeaderRewrite {
    Rewritten,  // the first 24 bytes now hold the new header
    NoHeader,   // the file does not begin with a 24-byte header; it was left as it was
    Failed,     // not a regular file that can be opened, or the write failed
};

// Writes the header over the first 24 bytes of an existing file, leaving the
// entries untouched, when the file begins with a header of that size. Reports
// nothing.
HeaderRewrite RewritePlaylistHeader(const std::string& path, int32_t startedOrderPos,
                                    int32_t lastPosition);
