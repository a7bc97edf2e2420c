/*
 * Reads a CUE sheet, finds the binary or sound files it names, measures each and lays their tracks
 * out as disc sectors, then serves those sectors as 2352-byte blocks of 16-bit stereo. Open parses
 * the sheet and locates every file, coping with Windows paths, other letter case and other sound
 * extensions. It measures binary files by their byte size and sound files by decoding them, and
 * hands the lengths to LayOutCueSheet. ReadSectors walks the layout's runs and fills gaps with
 * silence. ReadRun reads binary files directly and sound files through one Decoder, kept open
 * while reads stay in the same file.
 */
#include "platform/cueimage.h"

#include <gst/app/gstappsink.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <vector>

#include "platform/gstbridge.h"

namespace fs = std::filesystem;

namespace {

// One sector: 1/75 s of 16-bit stereo at 44100 Hz, 588 frames of 4 bytes.
constexpr uint32_t kSectorBytes = 2352;
// 588 stereo frames a sector; a decoded file's length in frames is divided by this to get whole
// sectors.
constexpr int64_t kSamplesPerSector = kSectorBytes / 4;
constexpr int kSampleRate = 44100;
// No sheet is this long; a larger file is something else.
constexpr std::streamsize kLargestSheet = 1 << 20;
// How long a decoder may take to start, or to give its next piece.
constexpr GstClockTime kDecoderWait = 10 * GST_SECOND;

// Each byte goes through unsigned char, so bytes above 127 never reach tolower as negative values;
// letters of more than one byte are left as they are.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The file in `folder` whose name is `name` in any case; empty when none is.
fs::path InAnyCase(const fs::path& folder, const std::string& name) {
    // A folder that cannot be listed sets `failure` instead of throwing and gives an empty loop,
    // so the result is empty. When several entries differ only by case, the first listed wins.
    std::error_code failure;
    const std::string wanted = Lower(name);
    for (const auto& entry : fs::directory_iterator(folder, failure)) {
        if (Lower(entry.path().filename().string()) == wanted) {
            return entry.path();
        }
    }
    return {};
}

// Where the file the sheet names lies; empty when it is nowhere to be found.
fs::path FindFile(const fs::path& sheet, const CueFile& file, bool onlyFile) {
    // Tried in this order when the named sound file is missing, so a FLAC beside the sheet wins
    // over a WAV of the same stem.
    static const char* const kSoundExtensions[] = {".flac", ".wav", ".wv",  ".ape",
                                                   ".mp3",  ".ogg", ".opus", ".m4a"};
    const fs::path folder = sheet.parent_path();
    std::error_code failure;
    auto exists = [&](const fs::path& path) { return !path.empty() && fs::exists(path, failure); };
    // Relative names are taken from the sheet's folder, not from the working directory.
    const fs::path named = fs::path(file.name).is_absolute() ? fs::path(file.name) : folder / file.name;
    if (exists(named)) {
        return named;
    }
    // A sheet written on Windows: "C:\Music\album.flac".
    std::string base = file.name.substr(file.name.find_last_of("\\/") + 1);
    if (fs::path found = InAnyCase(folder, base); exists(found)) {
        return found;
    }
    // Next the base's stem is tried with other extensions. With `onlyFile` the sheet's own stem is
    // tried too: album.cue naming a missing disc.wav also tries album.flac.
    std::vector<std::string> stems{fs::path(base).stem().string()};
    if (onlyFile) {
        stems.push_back(sheet.stem().string());
    }
    for (const std::string& stem : stems) {
        // Files that are not sound are only looked for under the .bin extension.
        if (file.type != CueFileType::Audio) {
            if (fs::path found = InAnyCase(folder, stem + ".bin"); exists(found)) {
                return found;
            }
            continue;
        }
        for (const char* ext : kSoundExtensions) {
            if (fs::path found = InAnyCase(folder, stem + ext); exists(found)) {
                return found;
            }
        }
    }
    return {};
}

}  // namespace

// A sound file decoded into 44.1 kHz 16-bit stereo, read forwards in pieces;
// a read elsewhere than where the last one ended seeks first.
class CueImage::Decoder {
public:
    // Builds filesrc, decodebin, audioconvert, audioresample and appsink; decodebin's output is
    // linked later by the pad-added handler.
    static std::unique_ptr<Decoder> Open(const std::string& path, std::string& error) {
        EnsureGStreamer();
        std::unique_ptr<Decoder> decoder(new Decoder);
        GstElement* pipeline = gst_pipeline_new(nullptr);
        // The decoder owns the pipeline from here on, so every later early return releases it
        // through the destructor.
        decoder->pipeline_ = GST_ELEMENT(gst_object_ref_sink(pipeline));
        GstElement* source = gst_element_factory_make("filesrc", nullptr);
        GstElement* decode = gst_element_factory_make("decodebin", nullptr);
        GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
        GstElement* resample = gst_element_factory_make("audioresample", nullptr);
        GstElement* sink = gst_element_factory_make("appsink", nullptr);
        if (source == nullptr || decode == nullptr || convert == nullptr || resample == nullptr ||
            sink == nullptr) {
            // Elements not yet in a bin are floating; sinking each one before the unref releases
            // every element that was made.
            for (GstElement* element : {source, decode, convert, resample, sink}) {
                if (element != nullptr) {
                    gst_object_unref(gst_object_ref_sink(element));
                }
            }
            error = "the GStreamer elements to decode it are missing";
            return nullptr;
        }
        gst_bin_add_many(GST_BIN(pipeline), source, decode, convert, resample, sink, nullptr);
        gst_element_link(source, decode);
        gst_element_link(convert, resample);
        GstCaps* caps = gst_caps_from_string(
            "audio/x-raw,format=S16LE,layout=interleaved,rate=44100,channels=2");
        // The filtered link and the sink's caps both fix the output at 44.1 kHz 16-bit stereo, the
        // sound a sector holds.
        gst_element_link_filtered(resample, sink, caps);
        // Without sync the sink takes buffers as fast as decoding runs. With at most 8 buffers and
        // no dropping, decoding waits while reads fall behind, so no sound is lost and memory
        // stays bounded.
        g_object_set(sink, "caps", caps, "sync", FALSE, "max-buffers", 8u, "drop", FALSE,
                     "enable-last-sample", FALSE, nullptr);
        gst_caps_unref(caps);
        g_object_set(source, "location", path.c_str(), nullptr);
        // The first sound stream of the file goes on to the converter.
        g_signal_connect(decode, "pad-added", G_CALLBACK(+[](GstElement*, GstPad* pad, gpointer data) {
                             GstPad* target = gst_element_get_static_pad(GST_ELEMENT(data), "sink");
                             // Once the converter is linked, later pads find it taken and are left
                             // alone.
                             if (!gst_pad_is_linked(target)) {
                                 GstCaps* current = gst_pad_query_caps(pad, nullptr);
                                 const GstStructure* s = gst_caps_get_structure(current, 0);
                                 if (s != nullptr &&
                                     g_str_has_prefix(gst_structure_get_name(s), "audio/")) {
                                     gst_pad_link(pad, target);
                                 }
                                 gst_caps_unref(current);
                             }
                             gst_object_unref(target);
                         }),
                         convert);
        decoder->sink_ = GST_APP_SINK(sink);
        // Pausing prerolls the pipeline. A failure, or no success within kDecoderWait, refuses the
        // file with the pipeline's pending error when it has one.
        gst_element_set_state(pipeline, GST_STATE_PAUSED);
        if (gst_element_get_state(pipeline, nullptr, nullptr, kDecoderWait) !=
            GST_STATE_CHANGE_SUCCESS) {
            error = PendingError(decoder->pipeline_);
            if (error.empty()) {
                error = "it holds no sound that can be decoded";
            }
            return nullptr;
        }
        gint64 duration = -1;
        if (!gst_element_query_duration(pipeline, GST_FORMAT_TIME, &duration) || duration <= 0) {
            error = "its length cannot be told";
            return nullptr;
        }
        // The duration in frames, rounded: 3 s gives 132300.
        decoder->samples_ = static_cast<int64_t>(
            gst_util_uint64_scale_round(static_cast<guint64>(duration), kSampleRate, GST_SECOND));
        // Nobody reads its messages from here on: they are not kept.
        GstBus* bus = gst_element_get_bus(pipeline);
        gst_bus_set_flushing(bus, TRUE);
        gst_object_unref(bus);
        // Playing lets decoding run ahead into the sink's queue before the first read.
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        return decoder;
    }

    ~Decoder() {
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        gst_object_unref(pipeline_);
    }

    int64_t Samples() const { return samples_; }

    // `count` stereo samples from sample `at` into `out`; silence past the
    // end. False when the file cannot give them.
    bool Read(int64_t at, size_t count, int16_t* out) {
        // A read that does not continue the last one drops what was decoded and seeks; Take then
        // aligns the first piece that arrives.
        if (at != next_) {
            pending_.clear();
            aligning_ = true;
            next_ = at;
            ended_ = false;
            // Flushing throws away the queued buffers; Take still trims or pads the first piece
            // around the time asked for.
            const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
            // Sample 44100 seeks to 1 s.
            if (!gst_element_seek_simple(pipeline_, GST_FORMAT_TIME, flags,
                                         gst_util_uint64_scale(static_cast<guint64>(at), GST_SECOND,
                                                               kSampleRate))) {
                return false;
            }
        }
        // pending_ holds interleaved values, two for each stereo frame, hence 2 * count.
        while (pending_.size() < 2 * count && !ended_) {
            GstSample* sample = gst_app_sink_try_pull_sample(sink_, kDecoderWait);
            if (sample == nullptr) {
                // A timeout before the end is a failure; the end itself is not, and the rest of
                // the read becomes silence.
                if (!gst_app_sink_is_eos(sink_)) {
                    return false;
                }
                ended_ = true;
                break;
            }
            Take(gst_sample_get_buffer(sample), gst_sample_get_segment(sample));
            gst_sample_unref(sample);
        }
        // Whatever is missing at the end is filled with zeros; whatever is left over stays for the
        // next read.
        const size_t have = std::min(pending_.size(), 2 * count);
        std::copy_n(pending_.begin(), have, out);
        std::fill(out + have, out + 2 * count, int16_t{0});
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(have));
        // next_ advances by the full count even when silence was filled in, so a following read
        // continues without seeking.
        next_ += static_cast<int64_t>(count);
        return true;
    }

private:
    Decoder() = default;

    // Takes a decoded piece into what waits to be read; the first after a
    // seek is cut or padded to start at the sample asked for.
    void Take(GstBuffer* buffer, const GstSegment* segment) {
        GstMapInfo map;
        if (buffer == nullptr || !gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            return;
        }
        const auto* samples = reinterpret_cast<const int16_t*>(map.data);
        // The count of values is rounded down to an even number, so only whole stereo frames are
        // taken.
        size_t values = map.size / 2 & ~size_t{1};
        size_t skip = 0;
        // The file's own time of the piece (a stream need not begin at 0).
        const GstClockTime at =
            segment != nullptr && GST_BUFFER_PTS_IS_VALID(buffer)
                ? gst_segment_to_stream_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer))
                : GST_BUFFER_PTS(buffer);
        // Only the first piece with a valid time after a seek is aligned; later pieces are
        // appended as they come.
        if (aligning_ && GST_CLOCK_TIME_IS_VALID(at)) {
            aligning_ = false;
            const auto first =
                static_cast<int64_t>(gst_util_uint64_scale_round(at, kSampleRate, GST_SECOND));
            // A piece that starts before the sample asked for is cut: first 1000 and next_ 1200
            // skip 2 * 200 = 400 values, at most the whole piece.
            if (first < next_) {
                skip = std::min(values, static_cast<size_t>(2 * (next_ - first)));
            } else if (first > next_ && first - next_ <= kSampleRate) {
                // A little late: silence before it. Much later is no gap of
                // the file's but a time it keeps differently; taken as it comes.
                pending_.insert(pending_.end(), static_cast<size_t>(2 * (first - next_)), 0);
            }
        }
        pending_.insert(pending_.end(), samples + skip, samples + values);
        gst_buffer_unmap(buffer, &map);
    }

    // The pipeline reference is owned; the sink is an element inside it, not separately
    // referenced.
    GstElement* pipeline_ = nullptr;
    GstAppSink* sink_ = nullptr;
    int64_t samples_ = 0;
    // The sample the next read is expected at, and what was decoded from there.
    int64_t next_ = 0;
    std::vector<int16_t> pending_;
    // aligning_ is set at open and after each seek; ended_ stops pulling once the sink reports end
    // of stream, until the next seek clears it.
    bool aligning_ = true;
    bool ended_ = false;
};

namespace {

// The length of a sound file in samples, measured by decoding its start once
// per run: a disc is opened again for each of its tracks, and a sheet with a
// file per track would otherwise start every decoder each time.
std::optional<int64_t> MeasuredSamples(const std::string& path, const struct stat& status,
                                       std::string& error) {
    // A cache entry is reused only while the file's size and its modification time, down to
    // nanoseconds, are unchanged.
    struct Known {
        off_t size;
        timespec modified;
        int64_t samples;
    };
    // Shared by every image in the process. The lock is not held while decoding, so two threads
    // may measure the same file, and the later result is stored.
    static std::mutex lock;
    static std::map<std::string, Known> known;
    {
        std::lock_guard guard(lock);
        if (auto found = known.find(path);
            found != known.end() && found->second.size == status.st_size &&
            found->second.modified.tv_sec == status.st_mtim.tv_sec &&
            found->second.modified.tv_nsec == status.st_mtim.tv_nsec) {
            return found->second.samples;
        }
    }
    // Opening a decoder prerolls it and queries the duration; the decoder is released on return.
    const std::unique_ptr<CueImage::Decoder> decoder = CueImage::Decoder::Open(path, error);
    if (!decoder) {
        return std::nullopt;
    }
    std::lock_guard guard(lock);
    known[path] = {status.st_size, status.st_mtim, decoder->Samples()};
    return decoder->Samples();
}

}  // namespace

std::optional<CueSheet> ReadCueSheet(const std::string& path, std::string& error) {
    // Reads one byte more than the largest sheet, so a file that fills the buffer is known to be
    // too large.
    std::ifstream in(path, std::ios::binary);
    std::string text(static_cast<size_t>(kLargestSheet) + 1, '\0');
    in.read(text.data(), kLargestSheet + 1);
    // A stream that failed without reading anything and without reaching end of file is refused; a
    // short file reaches end of file and is kept.
    if (in.bad() || (!in && in.gcount() == 0 && !in.eof())) {
        error = "Cannot read " + path;
        return std::nullopt;
    }
    text.resize(static_cast<size_t>(in.gcount()));
    // Exactly kLargestSheet + 1 bytes read means the file is longer than any sheet.
    if (text.size() > static_cast<size_t>(kLargestSheet)) {
        error = path + " is too large to be a CUE sheet";
        return std::nullopt;
    }
    return ParseCueSheet(text, path, error);
}

std::unique_ptr<CueImage> CueImage::Open(const std::string& path, std::string& error) {
    std::optional<CueSheet> sheet = ReadCueSheet(path, error);
    if (!sheet) {
        return nullptr;
    }
    std::unique_ptr<CueImage> image(new CueImage);
    std::vector<int64_t> lengths;
    for (const CueFile& file : sheet->files) {
        const std::string line = path + ", line " + std::to_string(file.line) + ": ";
        // When the sheet names a single file, FindFile may also try the sheet's own name.
        const fs::path found = FindFile(path, file, sheet->files.size() == 1);
        // stat rather than an existence check, since the size and modification time serve below
        // for lengths and for the cache.
        struct stat status {};
        if (found.empty() || ::stat(found.c_str(), &status) != 0) {
            error = line + file.name + " is missing";
            return nullptr;
        }
        if (!S_ISREG(status.st_mode)) {
            error = line + found.string() + " is not a regular file";
            return nullptr;
        }
        image->paths_.push_back(found.string());
        if (file.type != CueFileType::Audio) {
            // Binary files' lengths are passed in bytes; sound files' lengths, below, in whole
            // sectors.
            lengths.push_back(status.st_size);
            continue;
        }
        std::string why;
        const std::optional<int64_t> samples = MeasuredSamples(found.string(), status, why);
        if (!samples) {
            error = line + file.name + " cannot be decoded: " + why;
            return nullptr;
        }
        // Whole sectors; a part of one at the end is not played.
        lengths.push_back(*samples / kSamplesPerSector);
    }
    // LayOutCueSheet turns the sheet and the file lengths into runs of sectors; its errors pass
    // through in `error`.
    std::optional<CueLayout> layout = LayOutCueSheet(*sheet, lengths, path, error);
    if (!layout) {
        return nullptr;
    }
    image->sheet_ = std::move(*sheet);
    image->layout_ = std::move(*layout);
    return image;
}

CueImage::~CueImage() = default;

bool CueImage::ReadSectors(int32_t lsn, uint32_t count, uint8_t* buffer) {
    bool ok = true;
    // Runs are sorted by start, which upper_bound relies on to find the first run that starts
    // after lsn.
    const std::vector<CueRun>& runs = layout_.runs;
    // With runs at 0 for 100 sectors and at 150 for 50, a read of 80 sectors from 90 takes 10 from
    // the first run, then 50 of silence from 100, then 20 from the second run.
    while (count > 0) {
        auto run = std::upper_bound(runs.begin(), runs.end(), lsn,
                                    [](int32_t at, const CueRun& r) { return at < r.start; });
        uint32_t part = count;
        // The run before the found one holds lsn only if lsn is below its end; otherwise lsn lies
        // before every run, in a gap, or past the last run.
        if (run == runs.begin() || lsn >= (run - 1)->start + (run - 1)->sectors) {
            // Before the disc, past its end or in a gap: silence up to the next run.
            if (run != runs.end()) {
                // Silence stretches to the next run's start, at least one sector and at most what
                // is left; past the last run, the whole rest is silence.
                part = static_cast<uint32_t>(std::clamp<int64_t>(int64_t{run->start} - lsn, 1, count));
            }
            std::memset(buffer, 0, size_t{part} * kSectorBytes);
        } else {
            --run;
            part = static_cast<uint32_t>(
                std::min<int64_t>(count, int64_t{run->start} + run->sectors - lsn));
            // A failed run still fills its part and reading goes on; the result is false if any
            // run failed.
            ok = ReadRun(*run, lsn - run->start, part, buffer) && ok;
        }
        buffer += size_t{part} * kSectorBytes;
        lsn += static_cast<int32_t>(part);
        count -= part;
    }
    return ok;
}

bool CueImage::ReadRun(const CueRun& run, int64_t from, uint32_t count, uint8_t* buffer) {
    const size_t bytes = size_t{count} * kSectorBytes;
    // A run with no file is silence.
    if (run.file < 0) {
        std::memset(buffer, 0, bytes);
        return true;
    }
    const auto file = static_cast<size_t>(run.file);
    const CueFileType type = sheet_.files[file].type;
    if (type != CueFileType::Audio) {
        std::ifstream in(paths_[file], std::ios::binary);
        // For binary files, run.offset counts bytes and `from` counts sectors.
        in.seekg(run.offset + from * kSectorBytes);
        in.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(bytes));
        const auto got = static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0));
        // A short read past the file's end is padded with zeros; only a read of nothing counts as
        // a failure.
        std::memset(buffer + got, 0, bytes - got);
        // Motorola files hold big-endian samples; swapping each byte pair gives the little-endian
        // samples of a sector.
        if (type == CueFileType::Motorola) {
            for (size_t i = 0; i + 1 < got; i += 2) {
                std::swap(buffer[i], buffer[i + 1]);
            }
        }
        return got > 0;
    }
    // One decoder is kept, for the file last read. Switching file closes it and opens the other,
    // so reads that alternate between two files reopen a decoder each time.
    if (decoderFile_ != run.file) {
        decoder_.reset();
        // Cleared before opening, so a failed open leaves no decoder marked as belonging to that
        // file.
        decoderFile_ = -1;
        std::string ignored;
        decoder_ = Decoder::Open(paths_[file], ignored);
        if (!decoder_) {
            std::memset(buffer, 0, bytes);
            return false;
        }
        decoderFile_ = run.file;
    }
    // For sound files, run.offset and `from` count sectors, turned into frames at 588 a sector.
    const bool read = decoder_->Read((run.offset + from) * kSamplesPerSector,
                                     size_t{count} * kSamplesPerSector,
                                     reinterpret_cast<int16_t*>(buffer));
    if (!read) {
        std::memset(buffer, 0, bytes);
    }
    return read;
}
