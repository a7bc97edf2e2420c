// What the track being started is: title, artist, album, year and track number,
// read from the ID3 tags of a media file, from the tags of its own format when
// it has no ID3 tags, or from the caption of a CD track.
//
// The tag scan does not parse ID3v2 at all: it looks for the identifiers of the
// five text frames it needs at every byte position of the file's first 32767
// bytes, so damaged, unsynchronised or oddly placed tags are still found as long
// as the frame headers are intact. Frame texts come out as UTF-8 whatever their
// encoding; ID3v1 values are bytes, kept as read. Values are not trimmed; a value
// longer than its field is cut, never inside a UTF-8 character.
//
// Plain functions without windows; file access goes through support/files and
// may wait (handling window events) while a file is held by another program.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The widths (in bytes) that longer values are cut to.
inline constexpr size_t kTitleWidth = 80;
inline constexpr size_t kArtistWidth = 80;
inline constexpr size_t kAlbumWidth = 80;
inline constexpr size_t kYearWidth = 4;
inline constexpr size_t kTrackWidth = 30;
inline constexpr size_t kCommentWidth = 30;

// The bytes read from the start of a file for the ID3v2 scan.
inline constexpr size_t kId3v2ScanBytes = 32767;

struct TTrackInfo {
    std::string Title;
    std::string Artist;
    std::string Album;
    std::string Year;
    std::string Track;    // as tagged, for example "7" or "7/12"
    std::string Comment;  // only from an ID3v1 tag
    std::string Genre;    // only from the file's own tags or a CUE sheet

    friend bool operator==(const TTrackInfo&, const TTrackInfo&) = default;
};

// True when title, artist, album or year is not empty (blanks count); only such
// tracks are announced.
bool HasInformation(const TTrackInfo& info);

// Where the values of a media file came from; it decides the caption's form.
enum class TagSource {
    None,    // nothing usable found: the caption is the path
    Id3v2,   // the frame scan found title, artist, album or year
    Id3v1,   // the scan found none of them, and the file ends in a "TAG" record
    Native,  // no ID3 tag: the tags of the file's own format (Vorbis comments, MP4
             // atoms, APE) give title, artist, album or year
};

struct TrackTags {
    TTrackInfo info;
    TagSource source = TagSource::None;
};

// The tags of a media file. Scans the first 32767 bytes for ID3v2.3/2.4 text
// frames (TIT2, TPE1, TALB, TYER or the date of TDRC/TDOR, TRCK, each followed by the zero high byte of
// its size) and ID3v2.2 ones (TT2, TP1, TAL, TYE, TRK, followed by two zero
// bytes); a later frame replaces an earlier one of the same field. When that
// gives no title, artist, album or year, the ID3v1 record of the last 128 bytes
// is read (its comment included; the track number stays the scan's). When the
// file has no ID3v1 record either, the tags of its own format are read
// (ReadMediaTags): their title, artist, album, date and track number, with
// control characters left out and cut to the widths like ID3 values; the year
// is the first four digits in a row of the date ("1999-05-01" gives 1999), or
// the date cut to four bytes when it has none. A file that cannot be opened, is short or
// holds no tags gives empty values and TagSource::None. Never fails.
TrackTags ReadTrackInfo(const std::string& fileName);

// The text of one ID3v2 text frame in `bytes`, in UTF-8. The `sizeBytes` bytes
// ending at `sizeAt` are the frame size, L, big-endian, which counts the
// encoding byte before the text: L - 1 bytes are examined (none for L of 0 or
// 1), so a text never takes in the frame after it; none beyond the end of
// `bytes`. The byte just before `textAt` is the encoding:
// - 0 (and any unknown value): single bytes; those from 0x20 to 0xFA are kept.
//   They are read as Windows-1252, the code page Latin-1 tags were written in
//   (0x80 to 0x9F are its curly quotes, dashes and euro sign), unless they
//   form UTF-8 characters, which taggers also write under this encoding.
// - 1: UTF-16 with a byte-order mark; without one the byte order is told from
//   where the zero bytes of Latin characters fall, little-endian when there
//   are none. 2: UTF-16, big-endian unless a byte-order mark says otherwise.
//   A byte-order mark further on (the next of several values) switches order.
// - 3: UTF-8; a byte that begins no UTF-8 character is read as Windows-1252.
// Zero bytes (the ends of values), other control characters, byte-order marks
// and halves of UTF-16 surrogate pairs without their other half are left out.
std::string Id3v2FrameText(std::string_view bytes, size_t sizeAt, size_t textAt,
                           size_t sizeBytes = 1);

// The values of a CD track from its caption "title / disc title", the disc
// title being "artist / album" by freeDB custom: the title is what comes before
// the first " / ", the artist what comes between it and the next, the album the
// rest (which may hold " / " itself). A caption without " / " gives none of
// them, and so does "No freeDB Information Yet". `Track` is the track number.
TTrackInfo CdTrackInfo(int cdTrack, std::string_view caption);

// The values of CD track `cdTrack` of the disc read from the CUE sheet `sheet`:
// its TITLE and PERFORMER (the disc's when it has none), the disc's TITLE as
// the album, the year of REM DATE (the disc's when it has none) and REM GENRE,
// cut to the widths like a file's own tags. Nullopt when the sheet cannot be
// read or gives neither title, artist, album nor year.
std::optional<TTrackInfo> CueSheetTrackInfo(const std::string& sheet, int cdTrack);

// The track caption for a media file: "title / artist / album", then " [year]"
// when there is a year, then, for ID3v2 and native values, " / track" when there
// is one (values trimmed); the path itself when the file had no tags.
std::string TrackCaption(const TrackTags& tags, const std::string& fileName);

// What a broadcast's listeners are told plays: "Artist - Title" (trimmed),
// the title alone without an artist, the file's name (without its folder)
// without a title.
std::string NowPlayingText(const TTrackInfo& info, const std::string& fileName);

// The seek bar's hint: the trimmed ID3v1 comment when the record has one,
// nothing (the hint stays off) otherwise.
std::optional<std::string> SeekBarHint(const TrackTags& tags);

// At most `width` bytes of `text`. A UTF-8 character that the cut would split is
// left out whole, so the value still shows as UTF-8; bytes that are not UTF-8
// (Latin-1 texts) are cut at the width.
std::string CutToWidth(std::string_view text, size_t width);
