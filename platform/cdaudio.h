// The CD audio device: audio CDs in a drive and disc images (cdrdao TOC, Nero
// NRG) read through libcdio, CUE sheets over raw or sound files read by
// platform/cueimage, their tracks presented as files TrackNN.cda,
// and the raw sectors of a disc fed to a GStreamer source.
//
// A disc is addressed by sectors of 1/75 second (2352 bytes of 16-bit stereo
// sound at 44100 Hz). Sector numbers are libcdio's LSNs: the first possible
// track start is 0, which lies 150 sectors (2 s, the lead-in) into the disc; the
// media control counts its disc times in milliseconds from the start of the
// lead-in, so that track 1 of a disc starting at LSN 0 is at 2000 ms.
//
// Threading: ReadCdToc, WriteCdTrackFiles and CdDrives may block for as long as
// a drive needs to spin up (seconds); callers on the user-interface thread run
// them off it (RunOffUiThread). Reading sectors happens on GStreamer's streaming
// thread. Everything here may be called from any thread.
//
// Failures come back as an empty result with a readable reason; nothing throws
// and libcdio's own warnings never reach the terminal. libcdio's readers of
// disc images do not survive every damaged image, so an image is read in a
// child process first and refused ("the image is damaged") when that child dies.
#pragma once

#include <gst/gst.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A disc's table of contents.
struct CdToc {
    int firstTrack = 1;
    // Start sector of each track, the first track first.
    std::vector<int32_t> starts;
    // Whether each track holds sound (data tracks are counted, never played).
    std::vector<bool> audio;
    // The sector after the last track.
    int32_t leadout = 0;

    int Tracks() const { return static_cast<int>(starts.size()); }
    // Where track `n` (numbered from firstTrack) starts on the disc, in ms from
    // the start of the lead-in; 0 for a track the disc does not have.
    int64_t TrackPosition(int n) const;
    // How long track `n` is, up to the next track's start or the lead-out; 0 for
    // a track the disc does not have.
    int64_t TrackLength(int n) const;
    // The disc's sound from the first track's start to the lead-out.
    int64_t Length() const;
    // The disc time of sector `lsn`.
    static int64_t SectorMs(int32_t lsn);
    // The text stored in track files to recognise the disc again: the first
    // track number, every start (a data track marked "d") and the lead-out.
    std::string Fingerprint() const;
    bool operator==(const CdToc&) const = default;
};

// True for the name of a CD track file: extension ".cda", any case.
bool IsCdTrackFileName(std::string_view path);

// True for a name a disc can be read from: a block device (a CD drive) or a
// disc image by its extension (.cue, .toc, .nrg, any case).
bool IsDiscSource(const std::string& path);

// True for a CUE sheet that can be read as a disc: extension ".cue", any case,
// and a regular file.
bool IsCueSheet(const std::string& path);

// The CD drives of this machine (device paths); empty when there are none.
std::vector<std::string> CdDrives();

// The table of contents of the disc in drive or image `source`; nullopt with
// `error` telling why (no disc, not readable, no tracks). Blocks.
std::optional<CdToc> ReadCdToc(const std::string& source, std::string& error);

// What a track file names: the source, the track on it, the disc's fingerprint
// (which recognises the disc) and its freeDB identifier (for people reading it).
struct CdTrackFile {
    std::string source;
    int track = 0;
    std::string fingerprint;
    std::string discId;
};

// The name of the folder of the track files of the disc `discId` in `source`:
// the source's own name, a hash of its full path and the disc's identifier, so
// that two sources never share a folder and the tracks of a disc taken out
// stay those of that disc.
std::string CdTrackFolderName(const std::string& source, const std::string& discId);

// Writes Track01.cda, Track02.cda ... (one per audio track of `toc`, numbered as
// on the disc, each naming `discId` too) into `folder`, which is created when
// missing; track files of an earlier disc in the same folder are removed first.
// False with `error` when the folder cannot be written.
bool WriteCdTrackFiles(const std::string& source, const CdToc& toc, const std::string& discId,
                       const std::string& folder, std::string& error);

// The contents of a track file; nullopt when `path` is not one (missing,
// unreadable, or not written by WriteCdTrackFiles).
std::optional<CdTrackFile> ReadCdTrackFile(const std::string& path);

// An opened disc whose sound can be streamed. Kept alive by the stream that reads it.
class CdAudioDisc : public std::enable_shared_from_this<CdAudioDisc> {
public:
    // Opens `source` and reads its table of contents; null with `error` when it
    // cannot. Blocks.
    static std::shared_ptr<CdAudioDisc> Open(const std::string& source, std::string& error);
    ~CdAudioDisc();
    CdAudioDisc(const CdAudioDisc&) = delete;
    CdAudioDisc& operator=(const CdAudioDisc&) = delete;

    const CdToc& Toc() const { return toc_; }

    // Makes `appsrc` (an appsrc element, not yet started) deliver the disc's sound
    // from the first track's start to the lead-out as raw 44.1 kHz stereo, with
    // stream time 0 at the first track's start; seeks in time are honoured. Data
    // tracks and sectors that cannot be read sound as silence.
    void FeedSource(GstElement* appsrc);

    // How many sectors the stream reads at a time.
    uint32_t SectorsPerRead() const;

    // Reads `count` sectors from `lsn` into `buffer` (2352 bytes a sector); false
    // when the disc cannot deliver them. Thread-safe.
    bool ReadSectors(int32_t lsn, uint32_t count, uint8_t* buffer);

private:
    struct Handle;
    CdAudioDisc(std::unique_ptr<Handle> handle, CdToc toc);

    std::unique_ptr<Handle> handle_;
    CdToc toc_;
};

// Runs `work` on a thread of its own while the calling (user-interface) thread
// goes on handling window events, and returns when it has finished.
void RunOffUiThread(const std::function<void()>& work);
