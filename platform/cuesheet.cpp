/*
 * Turns the text of a CUE sheet into a CueSheet of files, tracks, indexes, gaps and tags, then
 * lays the disc out from each file's measured length as a table of contents and a list of runs,
 * each mapping disc sectors to a file position or to silence. ParseCueSheet reads line by line,
 * keeping a pointer to the track being filled and the last index time in the current file. It
 * refuses the sheet at the first broken line, with an error naming that line. LayOutCueSheet walks
 * the files in order, taking the tracks that begin in each, and needs `lengths` in the same order
 * as the sheet's files. CueTrackTags fills a track's empty tags from the disc's.
 */
#include "platform/cuesheet.h"

#include <algorithm>
#include <charconv>

namespace {

// A sector is one frame of the mm:ss:ff times, 75 to a second.
constexpr int kFramesPerSecond = 75;
constexpr int kLastTrack = 99;
// More than any disc (a day of sound); sheets that claim more are refused
// before their numbers overflow.
constexpr int64_t kMostSectors = int64_t{24} * 3600 * kFramesPerSecond;

struct Words {
    std::string keyword;
    std::vector<std::string> args;
};

// A line's keyword (in capitals) and its arguments: quoted ones as one
// (a quote left open runs to the line's end), others split at blanks.
Words SplitLine(std::string_view line) {
    Words words;
    size_t at = 0;
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    bool first = true;
    while (at < line.size()) {
        while (at < line.size() && blank(line[at])) {
            ++at;
        }
        if (at >= line.size()) {
            break;
        }
        std::string word;
        // A quote opens a word only where the word starts; one inside an unquoted word stays a
        // character of it, and "" gives an empty argument.
        if (line[at] == '"') {
            const size_t end = line.find('"', at + 1);
            word = line.substr(at + 1, (end == std::string_view::npos ? line.size() : end) - at - 1);
            at = end == std::string_view::npos ? line.size() : end + 1;
        } else {
            const size_t start = at;
            while (at < line.size() && !blank(line[at])) {
                ++at;
            }
            word = line.substr(start, at - start);
        }
        // Only the first word, the keyword, is put in capitals, even when it was quoted; arguments
        // keep their case.
        if (first) {
            std::transform(word.begin(), word.end(), word.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            words.keyword = std::move(word);
            first = false;
        } else {
            words.args.push_back(std::move(word));
        }
    }
    return words;
}

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// The arguments from `from` on as one text: an unquoted title of several words.
std::string Joined(const std::vector<std::string>& args, size_t from = 0) {
    std::string text;
    for (size_t i = from; i < args.size(); ++i) {
        // Words are joined with one space, so a run of blanks between them in the sheet becomes
        // one.
        text += (i > from ? " " : "") + args[i];
    }
    return text;
}

std::optional<int> Number(std::string_view text, int lowest, int highest) {
    int value = 0;
    // from_chars takes no leading blank or plus sign, and the value must fill the whole text and
    // lie within [lowest, highest], so "7a" or an empty text gives nullopt.
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (failure != std::errc() || end != text.data() + text.size() || value < lowest ||
        value > highest) {
        return std::nullopt;
    }
    return value;
}

// "mm:ss:ff" in frames.
std::optional<int32_t> Time(std::string_view text) {
    const size_t first = text.find(':');
    const size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
    // Both colons must be there; a third one ends up in the frames part, where Number refuses it.
    if (second == std::string_view::npos) {
        return std::nullopt;
    }
    const auto minutes = Number(text.substr(0, first), 0, 9999);
    const auto seconds = Number(text.substr(first + 1, second - first - 1), 0, 59);
    const auto frames = Number(text.substr(second + 1), 0, kFramesPerSecond - 1);
    if (!minutes || !seconds || !frames) {
        return std::nullopt;
    }
    // For example "03:02:10" gives (3 * 60 + 2) * 75 + 10 = 13660 frames; with minutes at most
    // 9999 the result stays well within int.
    return (*minutes * 60 + *seconds) * kFramesPerSecond + *frames;
}

// The bytes of a raw sector of a track mode; 0 for a mode there is none of.
int SectorBytesOf(const std::string& mode) {
    // The mode is matched as given, and TRACK passes it through Upper first, so any case is
    // accepted.
    static const std::pair<const char*, int> kModes[] = {
        {"AUDIO", 2352},      {"CDG", 2448},        {"MODE1/2048", 2048}, {"MODE1/2352", 2352},
        {"MODE2/2048", 2048}, {"MODE2/2324", 2324}, {"MODE2/2336", 2336}, {"MODE2/2352", 2352},
        {"CDI/2336", 2336},   {"CDI/2352", 2352},
    };
    for (const auto& [name, bytes] : kModes) {
        if (mode == name) {
            return bytes;
        }
    }
    return 0;
}

CueFileType FileTypeOf(const std::vector<std::string>& args, std::string* name) {
    // FILE "name" TYPE; an unquoted name may hold blanks, and some writers
    // leave the type out.
    static const char* const kTypes[] = {"BINARY", "MOTOROLA", "WAVE", "AIFF", "MP3", "FLAC"};
    // The last argument counts as the type only when there are at least two arguments and it
    // matches one of kTypes in any case; an unknown word there is kept as part of the name.
    const std::string last = args.empty() ? std::string() : Upper(args.back());
    const bool typed = args.size() >= 2 && std::any_of(std::begin(kTypes), std::end(kTypes),
                                                       [&](const char* t) { return last == t; });
    *name = typed ? Joined(std::vector<std::string>(args.begin(), args.end() - 1)) : Joined(args);
    if (typed) {
        return last == "BINARY" ? CueFileType::Binary
               : last == "MOTOROLA" ? CueFileType::Motorola
                                    : CueFileType::Audio;
    }
    // With no dot, rfind gives npos and the min makes the extension empty, so the file counts as
    // sound; only .BIN, .IMG and .RAW, in any case, count as raw.
    std::string ext = name->substr(std::min(name->size(), name->rfind('.')));
    return Upper(ext) == ".BIN" || Upper(ext) == ".IMG" || Upper(ext) == ".RAW"
               ? CueFileType::Binary
               : CueFileType::Audio;
}

std::string At(const std::string& name, int line, const std::string& what) {
    return name + ", line " + std::to_string(line) + ": " + what;
}

}  // namespace

std::optional<CueSheet> ParseCueSheet(std::string_view text, const std::string& name,
                                      std::string& error) {
    // A UTF-8 byte order mark is dropped so it does not join the first keyword.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    CueSheet sheet;
    CueTrack* track = nullptr;
    // Where the last index lies, in the current file: indexes only go forward.
    int32_t lastIndex = -1;
    // An INDEX 00 given before its track's file (the gap at the end of the
    // file before): INDEX 01 may then start the next file at 0.
    bool index0InFileBefore = false;
    int line = 0;
    for (size_t at = 0; at < text.size();) {
        // Lines end at CR, LF or CRLF, the pair taken as one ending so `line` counts lines as an
        // editor would; a last line with no ending is read too.
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view lineText = text.substr(at, end - at);
        at = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
        ++line;
        // One NUL byte anywhere refuses the whole text.
        if (lineText.find('\0') != std::string_view::npos) {
            error = At(name, line, "this is no CUE sheet");
            return std::nullopt;
        }
        const Words words = SplitLine(lineText);
        const std::vector<std::string>& args = words.args;
        // Tags before the first TRACK belong to the disc, later ones to the last TRACK read.
        CueTags& tags = track != nullptr ? track->tags : sheet.disc;
        if (words.keyword == "FILE") {
            CueFile file;
            file.type = FileTypeOf(args, &file.name);
            file.line = line;
            if (file.name.empty()) {
                error = At(name, line, "FILE names no file");
                return std::nullopt;
            }
            sheet.files.push_back(std::move(file));
            // Index times start again in each file, so their order is checked only within one
            // file.
            lastIndex = -1;
            // True when the open track has an INDEX 00 but no INDEX 01 yet, so its gap lies at the
            // end of the file before this one.
            index0InFileBefore = track != nullptr && track->index1 < 0 && track->index0 >= 0;
        } else if (words.keyword == "TRACK") {
            if (sheet.files.empty()) {
                error = At(name, line, "TRACK comes before any FILE");
                return std::nullopt;
            }
            // A track must have had its INDEX 01 before the next TRACK; the error points at that
            // track's own line.
            if (track != nullptr && track->index1 < 0) {
                error = At(name, track->line, "TRACK " + std::to_string(track->number) +
                                                  " has no INDEX 01");
                return std::nullopt;
            }
            const std::optional<int> number =
                args.empty() ? std::nullopt : Number(args[0], 1, kLastTrack);
            const int sectorBytes = args.size() < 2 ? 0 : SectorBytesOf(Upper(args[1]));
            if (!number || sectorBytes == 0) {
                error = At(name, line, "TRACK needs a number from 1 to 99 and a mode");
                return std::nullopt;
            }
            // Numbers must rise by exactly one, so the first track may have any number but none
            // can be skipped or repeated.
            if (track != nullptr && *number != track->number + 1) {
                error = At(name, line, "TRACK " + args[0] + " is out of order (after TRACK " +
                                           std::to_string(track->number) + ")");
                return std::nullopt;
            }
            CueTrack next;
            next.number = *number;
            next.audio = Upper(args[1]) == "AUDIO";
            next.sectorBytes = sectorBytes;
            // Until its INDEX 01 is read, the track is taken to lie in the latest FILE.
            next.file = sheet.files.size() - 1;
            next.line = line;
            sheet.tracks.push_back(std::move(next));
            track = &sheet.tracks.back();
            index0InFileBefore = false;
        } else if (words.keyword == "INDEX") {
            const std::optional<int> number =
                args.size() < 2 || track == nullptr ? std::nullopt : Number(args[0], 0, 99);
            const std::optional<int32_t> time = number ? Time(args[1]) : std::nullopt;
            if (!time) {
                error = At(name, line, track == nullptr ? "INDEX comes before any TRACK"
                                                        : "INDEX needs a number and a time mm:ss:ff");
                return std::nullopt;
            }
            // Three orders are refused: a time before the last index in this file; an INDEX 01 at
            // that same time when the track has no INDEX 00 of its own, which would leave the
            // track before with no length; and INDEX 02 or higher before INDEX 01.
            if (*time < lastIndex || (*number == 1 && *time == lastIndex && track->index0 < 0) ||
                (*number > 1 && track->index1 < 0)) {
                error = At(name, line, "INDEX " + args[0] + " " + args[1] + " is out of order");
                return std::nullopt;
            }
            lastIndex = *time;
            if (*number == 0) {
                track->index0 = *time;
            } else if (*number == 1) {
                track->index1 = *time;
                track->index1Line = line;
                // A track belongs to the file its INDEX 01 lies in, even when its TRACK line came
                // before that FILE.
                track->file = sheet.files.size() - 1;
                if (index0InFileBefore) {
                    // Its gap lay in the file before; this file starts the track.
                    track->index0 = -1;
                }
            }
        } else if (words.keyword == "PREGAP" || words.keyword == "POSTGAP") {
            // PREGAP and POSTGAP are silence held in no file; a second one for the same track
            // replaces the first.
            const std::optional<int32_t> time =
                args.empty() || track == nullptr ? std::nullopt : Time(args[0]);
            if (!time) {
                error = At(name, line, words.keyword + " needs a TRACK and a time mm:ss:ff");
                return std::nullopt;
            }
            (words.keyword == "PREGAP" ? track->pregap : track->postgap) = *time;
        } else if (words.keyword == "PERFORMER") {
            // Only the last PERFORMER or TITLE of a scope is kept.
            tags.performer = Joined(args);
        } else if (words.keyword == "TITLE") {
            tags.title = Joined(args);
        } else if (words.keyword == "REM" && !args.empty()) {
            // Other REM lines and unknown keywords are passed over without error.
            const std::string what = Upper(args[0]);
            if (what == "DATE") {
                tags.date = Joined(args, 1);
            } else if (what == "GENRE") {
                tags.genre = Joined(args, 1);
            }
        }
    }
    // An empty text gives no tracks and is refused here; the last track's missing INDEX 01 is
    // caught only at the end, since no TRACK follows it.
    if (sheet.tracks.empty()) {
        error = "There is no disc with tracks in " + name;
        return std::nullopt;
    }
    if (sheet.tracks.back().index1 < 0) {
        error = At(name, sheet.tracks.back().line,
                   "TRACK " + std::to_string(sheet.tracks.back().number) + " has no INDEX 01");
        return std::nullopt;
    }
    return sheet;
}

std::optional<CueLayout> LayOutCueSheet(const CueSheet& sheet, const std::vector<int64_t>& lengths,
                                        const std::string& name, std::string& error) {
    CueLayout layout;
    // front() needs at least one track, which any sheet ParseCueSheet returns has.
    layout.toc.firstTrack = sheet.tracks.front().number;
    // lsn is the next disc sector to lay out; postgap carries the POSTGAP of the track laid out
    // last, across files.
    int64_t lsn = 0;
    int32_t postgap = 0;
    // A run that would pass kMostSectors is not stored, but lsn still grows so the check after the
    // loop reports the overlong disc; zero or negative lengths add nothing. File -1 stands for
    // silence.
    auto add = [&](int file, int64_t offset, int64_t sectors) {
        if (sectors > 0 && lsn + sectors <= kMostSectors) {
            layout.runs.push_back(
                {static_cast<int32_t>(lsn), static_cast<int32_t>(sectors), file, offset});
        }
        lsn += std::max<int64_t>(sectors, 0);
    };
    size_t next = 0;  // the first track not laid out yet
    // Files past the end of `lengths` are not laid out, so their tracks stay unplaced and cause
    // the missing-file error below.
    for (size_t f = 0; f < sheet.files.size() && f < lengths.size(); ++f) {
        const CueFile& file = sheet.files[f];
        const bool raw = file.type != CueFileType::Audio;
        // For a sound file the length is taken as its count of sectors, for a raw file as bytes,
        // turned into sectors below; a negative length counts as 0.
        const int64_t length = std::max<int64_t>(lengths[f], 0);
        size_t last = next;
        // Tracks are taken while they belong to file f; a file no track begins in adds only its
        // content, to the track before.
        while (last < sheet.tracks.size() && sheet.tracks[last].file == f) {
            ++last;
        }
        // A raw file is made of the tracks that start in it, each of its own
        // sector size; the part before the first belongs to the track before.
        struct Region {
            int32_t start;
            int64_t byte;
            int bytes;
            bool audio;
        };
        std::vector<Region> regions;
        int64_t frames = length;
        if (raw) {
            // The first region starts at 0 with the sector size of the track before this file (of
            // the first track for the first file); a track starting at 0 overwrites it below.
            const CueTrack& before = sheet.tracks[next > 0 ? next - 1 : 0];
            regions.push_back({0, 0, before.sectorBytes, before.audio});
            for (size_t t = next; t < last; ++t) {
                const CueTrack& track = sheet.tracks[t];
                // A region starts at INDEX 00 when that lies no later than INDEX 01, else at INDEX
                // 01.
                const int32_t start =
                    track.index0 >= 0 && track.index0 <= track.index1 ? track.index0 : track.index1;
                const Region& before = regions.back();
                if (start == before.start) {
                    regions.back().bytes = track.sectorBytes;
                    regions.back().audio = track.audio;
                } else {
                    // For example a region at byte 0 of 2352-byte sectors followed by a MODE1/2048
                    // track starting at frame 100 gives a region at byte 235200 of 2048-byte
                    // sectors.
                    regions.push_back({start, before.byte + int64_t{start - before.start} * before.bytes,
                                       track.sectorBytes, track.audio});
                }
            }
            const Region& end = regions.back();
            // Only whole sectors past the last region's byte count: 500000 bytes with that region
            // gives 100 + 264800 / 2048 = 229. A file too short to reach the last region gives
            // end.start - 1, so that region's track fails the check below.
            frames = length < end.byte ? end.start - 1 : end.start + (length - end.byte) / end.bytes;
        }
        for (size_t t = next; t < last; ++t) {
            const CueTrack& track = sheet.tracks[t];
            // For a sound file an INDEX 01 equal to its length already lies past its end.
            if (track.index1 >= frames) {
                error = At(name, track.index1Line,
                           "INDEX 01 lies past the end of " + file.name);
                return std::nullopt;
            }
        }
        // The cuts: where regions start and where tracks begin (which may
        // have silence before them).
        auto regionOf = [&](int32_t frame) {
            // upper_bound finds the first region starting after `frame`, so the one before it
            // holds the frame; regions are in rising order of start because index times within a
            // file never go back.
            auto region = std::upper_bound(regions.begin(), regions.end(), frame,
                                           [](int32_t f, const Region& r) { return f < r.start; });
            return region == regions.begin() ? nullptr : &*(region - 1);
        };
        // A run of the file from `from`: its place in a raw file, or silence
        // where a raw file holds data (a data track's gap that the table of
        // contents counts to the sound track before it).
        auto fileRun = [&](int32_t from, int64_t sectors) {
            // A sound file's offset is in sectors, a raw file's in bytes.
            if (!raw) {
                add(static_cast<int>(f), from, sectors);
                return;
            }
            const Region* region = regionOf(from);
            if (region == nullptr || !region->audio) {
                add(-1, 0, sectors);
                return;
            }
            add(static_cast<int>(f), region->byte + int64_t{from - region->start} * region->bytes,
                sectors);
        };
        int32_t cursor = 0;
        // Cut at each region start between cursor and `to`, so that a run never mixes sector sizes
        // or sound with data; a `to` behind cursor adds nothing and leaves cursor where it is.
        auto runTo = [&](int32_t to) {
            for (const Region& region : regions) {
                if (region.start > cursor && region.start < to) {
                    fileRun(cursor, region.start - cursor);
                    cursor = region.start;
                }
            }
            fileRun(cursor, to - cursor);
            cursor = std::max(cursor, to);
        };
        for (size_t t = next; t < last; ++t) {
            const CueTrack& track = sheet.tracks[t];
            // The file up to INDEX 01, INDEX 00 gap included, comes before this track's start, so
            // in the table of contents a gap counts toward the track before.
            runTo(track.index1);
            // The track before's POSTGAP and then this track's PREGAP go as silence right before
            // this track's start: in a first file, INDEX 01 at 5000 with PREGAP 00:02:00 and no
            // POSTGAP before gives a start of 5150.
            add(-1, 0, postgap);
            add(-1, 0, track.pregap);
            postgap = track.postgap;
            layout.toc.starts.push_back(static_cast<int32_t>(lsn));
            layout.toc.audio.push_back(track.audio);
            // Stops once the disc passes kMostSectors, before any count can grow further.
            if (lsn > kMostSectors) {
                break;
            }
        }
        // The rest of the file after the last INDEX 01 belongs to its last track, cut at
        // kMostSectors.
        runTo(static_cast<int32_t>(std::min<int64_t>(frames, kMostSectors)));
        next = last;
        if (lsn > kMostSectors) {
            break;
        }
    }
    // The last track's POSTGAP ends the disc, before the leadout.
    add(-1, 0, postgap);
    if (lsn > kMostSectors) {
        error = name + " describes a disc longer than a day";
        return std::nullopt;
    }
    // Tracks left unplaced mean `lengths` held fewer entries than the sheet has files; the error
    // names the first such track's TRACK line.
    if (next < sheet.tracks.size() || layout.toc.starts.empty()) {
        error = At(name, sheet.tracks[std::min(next, sheet.tracks.size() - 1)].line,
                   "the track's file is missing");
        return std::nullopt;
    }
    layout.toc.leadout = static_cast<int32_t>(lsn);
    // The leadout, where the disc ends, must lie after the last track's start.
    if (layout.toc.leadout <= layout.toc.starts.back()) {
        error = At(name, sheet.tracks.back().index1Line, "the last track holds no sound");
        return std::nullopt;
    }
    return layout;
}

// `album`, when given, gets the disc TITLE; the track's own TITLE is never filled from the disc.
CueTags CueTrackTags(const CueSheet& sheet, int number, std::string* album) {
    CueTags tags;
    if (album != nullptr) {
        *album = sheet.disc.title;
    }
    // A number no track has leaves `tags` empty, so the result is the disc's performer, date and
    // genre with no title.
    for (const CueTrack& track : sheet.tracks) {
        if (track.number == number) {
            tags = track.tags;
        }
    }
    // Each pair points at a field of the copy and the matching field of the disc; an empty field
    // of the copy takes the disc's.
    for (auto [own, disc] : {std::pair{&tags.performer, &sheet.disc.performer},
                             std::pair{&tags.date, &sheet.disc.date},
                             std::pair{&tags.genre, &sheet.disc.genre}}) {
        if (own->empty()) {
            *own = *disc;
        }
    }
    return tags;
}
