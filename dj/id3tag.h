// Stamping a folder of files with one artist, album, year and comment: the
// values come from the tag file beside the program (the program path with the
// extension ".TAG": artist, album, year and comment on four lines ending in
// CR LF), and each file gets a 128-byte ID3v1 record at its end with its own
// name as the title: a file that ends with a record already has it replaced,
// so that tagging twice never buries the older record in the audio data.
//
// User-interface thread only: the question is a message box, and file access
// may wait (handling window events) while a file is held by another program.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr size_t kId3v1RecordBytes = 128;

// The tag file that belongs to `programPath`: its extension (if its file name
// has one) replaced by ".TAG".
std::string TagFileName(const std::string& programPath);

// Reads the tag file and asks "Tag All Files with this Info :-" followed by its
// content. The content (the tag text) on Yes; empty on No, or when the file is
// missing or empty (then nothing is asked).
std::string LoadTagText(const std::string& tagFile);

// Value n (1 artist, 2 album, 3 year, 4 comment) of a tag text: its lines are
// split at CR LF pairs only, so a file with other line ends is one value. A
// value past the last line is the end marker, a single line feed, and is
// written as such; n of 0 or less gives the empty text. The text ends at its first zero byte.
std::string TagValue(std::string_view tagText, int n);

// The 128-byte ID3v1 record: "TAG", title, the four values of the tag text, a
// zero genre byte. Each value is cut to its field (30 bytes, the year 4),
// never inside a UTF-8 character, and zero bytes fill the rest.
std::string Id3v1Record(std::string_view title, std::string_view tagText);

// Writes the record, titled with the file's name without folder and extension,
// over the ID3v1 record the file ends with, or appends it when there is none.
// True when all 128 bytes were written; a file that cannot be opened or
// positioned is left alone. Reports nothing.
bool WriteTag(const std::string& fileName, std::string_view tagText);
