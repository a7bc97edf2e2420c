// Audio-CD tracks: which playlist entries are CD tracks and which track they
// are, the freeDB disc identifier of the disc, and the caption a track gets
// from the disc information text. Plain functions without windows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The caption of a CD track while there is no disc information text.
inline constexpr std::string_view kNoFreeDbInformation = "No freeDB Information Yet";

// True when the file name's extension (from its last '.') is ".cda" in any case.
bool IsCdTrackFile(std::string_view path);

// The track number of a CD track file: the decimal number at the first digit of
// the file name (folders are not looked at, so /home/u/Music2/Track05.cda is 5);
// 0 when the file is not a CD track, its name has no digit, or the number does
// not fit an int.
int CdTrackNumberOf(std::string_view path);

// The freeDB disc identifier: checksum of the decimal digits of the track starts
// in whole seconds (mod 255) in bits 24-31, the disc length in whole seconds from
// bit 8, the track count in the low byte, ORed without masking.
// `trackStartsMs` are the starts of tracks 1..n in ms from the start of the disc,
// the 2-second lead-in included (a first track at LBA 0 starts at 2000 ms);
// `lengthMs` is the disc length as the media control reports it, from the first
// track's start to the lead-out. The length field is the lead-out's whole second
// minus the first track's whole second, so the identifier equals the classic one
// also when the first track does not start at LBA 0, provided that
// firstStart + lengthMs is the lead-out's position as the media control counts.
uint32_t DiscIdOf(const std::vector<int64_t>& trackStartsMs, int64_t lengthMs);

// The identifier as exactly 8 lower-case hexadecimal digits.
std::string DiscIdText(uint32_t discId);

// The caption of CD track `track` named from the disc information text: the
// track title from its line "TRACK n=title  <duration>", " / ", and the disc
// title from the line "DTITLE=artist / album", trimmed; a title or disc title
// stops before a further '=' (and a track title before '<'). A missing line
// leaves its part empty (a text without either gives "/"); a blank text gives
// kNoFreeDbInformation. Lines may end in CR LF (as a memo's text), LF or CR.
std::string CdTrackCaption(const std::string& discText, int track);
