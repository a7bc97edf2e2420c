#include "platform/cdaudio.h"

#include <cdio/cdio.h>
#include <cdio/logging.h>
#include <fcntl.h>
#include <gst/app/gstappsrc.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/cueimage.h"

namespace fs = std::filesystem;

namespace {

constexpr int kLeadInSectors = 150;
constexpr int kSectorsPerSecond = 75;
constexpr uint32_t kSectorBytes = CDIO_CD_FRAMESIZE_RAW;
// Sectors handed to GStreamer at a time. An image gives a second of sound at
// once (fewer wake-ups while it plays); a drive 200 ms, since a seek waits for
// the read under way and a drive reads slowly.
constexpr uint32_t kImageSectorsPerBuffer = 75;
constexpr uint32_t kDriveSectorsPerBuffer = 15;

constexpr const char* kTrackFileHeader = "ZURezoza CD track";

// libcdio reports through a process-wide log handler. Its warnings are kept as
// the reason of the failing call on the same thread instead of going to stderr.
thread_local std::string lastCdioMessage;

void KeepCdioMessage(cdio_log_level_t level, const char* message) {
    if (level >= CDIO_LOG_WARN && message != nullptr) {
        lastCdioMessage = message;
    }
}

void QuietCdio() {
    static std::once_flag once;
    std::call_once(once, [] { cdio_log_set_handler(KeepCdioMessage); });
}

std::string LowerExtension(std::string_view path) {
    std::string ext = fs::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

bool IsBlockDevice(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISBLK(status.st_mode);
}

struct CdioCloser {
    void operator()(CdIo_t* cdio) const { cdio_destroy(cdio); }
};
using CdioPtr = std::unique_ptr<CdIo_t, CdioCloser>;

// libcdio looks for the files a cdrdao TOC names relative to the current folder,
// not to the TOC's own: a copy of the TOC with those names made absolute, in a
// private temporary file that lives as long as this object.
class AbsoluteToc {
public:
    explicit AbsoluteToc(const std::string& toc) {
        std::ifstream in(toc, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        const std::string folder = fs::absolute(toc).parent_path().string() + "/";
        std::string lines = text.str();
        // FILE "name" ..., AUDIOFILE "name" ..., DATAFILE "name" ...
        for (const char* keyword : {"FILE \"", "AUDIOFILE \"", "DATAFILE \""}) {
            for (size_t at = lines.find(keyword); at != std::string::npos;
                 at = lines.find(keyword, at + 1)) {
                const size_t name = at + std::strlen(keyword);
                if (name < lines.size() && lines[name] != '/') {
                    lines.insert(name, folder);
                }
                const size_t end = lines.find('"', name);
                if (end != std::string::npos) {
                    files_.push_back(lines.substr(name, end - name));
                }
            }
        }
        // libcdio knows a TOC by its extension.
        char pattern[] = "/tmp/zurezoza-toc-XXXXXX.toc";
        const int fd = ::mkstemps(pattern, 4);
        if (fd < 0) {
            return;
        }
        path_ = pattern;
        const bool written =
            ::write(fd, lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
        ::close(fd);
        if (!written) {
            ::unlink(path_.c_str());
            path_.clear();
        }
    }
    ~AbsoluteToc() {
        if (!path_.empty()) {
            ::unlink(path_.c_str());
        }
    }
    AbsoluteToc(const AbsoluteToc&) = delete;
    AbsoluteToc& operator=(const AbsoluteToc&) = delete;

    // The copy; empty when it could not be made.
    const std::string& Path() const { return path_; }

    // The files the TOC names, as absolute paths.
    const std::vector<std::string>& Files() const { return files_; }

private:
    std::string path_;
    std::vector<std::string> files_;
};

// Empty when `path` is a regular file (behind a link too), else why it cannot
// be read as part of an image: libcdio would wait on a FIFO for a writer.
std::string IrregularFileFault(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        return path + " is not a regular file";
    }
    return std::string();
}

uint32_t BigEndian32(const unsigned char* bytes) {
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

constexpr uint32_t FourCC(const char (&id)[5]) {
    return uint32_t{static_cast<unsigned char>(id[0])} << 24 |
           uint32_t{static_cast<unsigned char>(id[1])} << 16 |
           uint32_t{static_cast<unsigned char>(id[2])} << 8 | static_cast<unsigned char>(id[3]);
}

// libcdio walks the footer of a Nero image (the chunks at its end that list the
// tracks) as it finds it: a chunk size that runs past the footer, a track list
// of an odd shape, no track or more than 99 make it read and write outside its
// buffers, so that what it makes of the image depends on what lay there. The
// footer is walked here first as libcdio will walk it; empty when it is sound,
// else what is wrong.
std::string NrgFault(const std::string& path) {
    constexpr int64_t kLargestFooter = 4096;  // libcdio reads no more
    constexpr size_t kDaoHeaderBytes = 22;    // chunk size, catalogue number, track numbers
    constexpr int kMostTracks = 99;
    const std::string damaged = "the track list of the Nero image is damaged";
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const int64_t size = in ? static_cast<int64_t>(in.tellg()) : -1;
    unsigned char tail[12];
    if (size < static_cast<int64_t>(sizeof tail) || !in.seekg(size - 12) ||
        !in.read(reinterpret_cast<char*>(tail), sizeof tail)) {
        return "it is no Nero image";
    }
    int64_t footerStart = 0;
    if (BigEndian32(tail + 4) == FourCC("NERO")) {
        footerStart = BigEndian32(tail + 8);
    } else if (BigEndian32(tail) == FourCC("NER5")) {
        const uint64_t start = uint64_t{BigEndian32(tail + 4)} << 32 | BigEndian32(tail + 8);
        footerStart = start > static_cast<uint64_t>(size) ? -1 : static_cast<int64_t>(start);
    } else {
        return "it is no Nero image";
    }
    if (footerStart < 0 || footerStart >= size || size - footerStart > kLargestFooter) {
        return damaged;
    }
    std::vector<unsigned char> footer(static_cast<size_t>(size - footerStart));
    if (!in.seekg(footerStart) || !in.read(reinterpret_cast<char*>(footer.data()),
                                           static_cast<std::streamsize>(footer.size()))) {
        return damaged;
    }
    int tracks = 0;
    bool trackList = false;
    for (size_t pos = 0; pos < footer.size();) {
        if (footer.size() - pos < 8) {
            return damaged;
        }
        const uint32_t id = BigEndian32(&footer[pos]);
        const uint32_t length = BigEndian32(&footer[pos + 4]);
        if (length > footer.size() - pos - 8) {
            return damaged;
        }
        switch (id) {
            case FourCC("CUES"):
            case FourCC("CUEX"):
            case FourCC("ETNF"):
            case FourCC("ETN2"): {
                // One list of tracks. CUES and CUEX entries (8 bytes) come in
                // pairs after a first one; ETNF and ETN2 entries are one track each.
                const bool cue = id == FourCC("CUES") || id == FourCC("CUEX");
                const uint32_t entryBytes = cue ? 8 : id == FourCC("ETNF") ? 20 : 32;
                const uint32_t entries = length / entryBytes;
                if (trackList || length % entryBytes != 0 ||
                    (cue && (entries < 2 || entries % 2 != 0))) {
                    return damaged;
                }
                trackList = true;
                tracks += static_cast<int>(cue ? (entries - 1) / 2 : entries);
                break;
            }
            case FourCC("DAOX"):
            case FourCC("DAOI"): {
                // Read for every track listed so far, and for the first one in any case.
                const size_t trackBytes = id == FourCC("DAOX") ? 42 : 30;
                if (length <
                    kDaoHeaderBytes + static_cast<size_t>(std::max(tracks, 1)) * trackBytes) {
                    return damaged;
                }
                break;
            }
            case FourCC("SINF"):
            case FourCC("MTYP"):
                if (length != 4) {
                    return damaged;
                }
                break;
            case FourCC("CDTX"):
                if (length % 18 != 0) {  // CD-TEXT packs
                    return damaged;
                }
                break;
            case FourCC("NERO"):
            case FourCC("NER5"):
                return damaged;  // the end reached without an "END!" chunk
            case FourCC("END!"):
                pos = footer.size();
                continue;
            default:
                break;
        }
        pos += 8 + length;
    }
    return tracks >= 1 && tracks <= kMostTracks ? std::string() : damaged;
}

std::optional<CdToc> TocOf(CdIo_t* cdio, const std::string& source, std::string& error);

// How long a disc image may take to be read before it counts as unreadable.
constexpr int kProbeTimeoutMs = 10000;

// libcdio's readers of CUE sheets, cdrdao TOC files and Nero images trust what
// they read: a damaged or hostile image makes them divide by zero or read and
// write outside their buffers. So an image is first read in a child process,
// its table of contents included, and only an image that child survives is
// opened in this one. Empty when the image may be opened, else why not. The
// child touches nothing but libcdio and the file; what it would print goes nowhere.
std::string ProbeImage(const std::string& image, driver_id_t driver) {
    int done[2];
    if (::pipe2(done, O_CLOEXEC) != 0) {
        return std::string("it cannot be checked: ") + std::strerror(errno);
    }
    const pid_t child = ::fork();
    if (child < 0) {
        const int failure = errno;
        ::close(done[0]);
        ::close(done[1]);
        return std::string("it cannot be checked: ") + std::strerror(failure);
    }
    if (child == 0) {
        ::close(done[0]);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, STDERR_FILENO);
        }
        std::string ignored;
        if (CdIo_t* cdio = cdio_open(image.c_str(), driver)) {
            TocOf(cdio, image, ignored);
            cdio_destroy(cdio);
        }
        ::_exit(0);
    }
    // The pipe's far end closes when the child ends, however it ends.
    ::close(done[1]);
    pollfd end{done[0], POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&end, 1, kProbeTimeoutMs);
    } while (ready < 0 && errno == EINTR);
    ::close(done[0]);
    if (ready == 0) {
        ::kill(child, SIGKILL);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (ready == 0) {
        return "reading it takes too long";
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? std::string() : "the image is damaged";
}

CdioPtr OpenCdio(const std::string& source, std::string& error) {
    QuietCdio();
    lastCdioMessage.clear();
    if (!IsDiscSource(source)) {
        error = source + " is neither a CD drive nor a disc image";
        return nullptr;
    }
    const std::string ext = LowerExtension(source);
    std::optional<AbsoluteToc> toc;
    if (ext == ".toc") {
        toc.emplace(source);
    }
    const std::string opened = toc && !toc->Path().empty() ? toc->Path() : source;
    // Each kind goes to its own reader only: asked to find out the kind, libcdio
    // would try a sheet it cannot read as a Nero image too.
    const driver_id_t driver = ext == ".toc"   ? DRIVER_CDRDAO
                               : ext == ".nrg" ? DRIVER_NRG
                                               : DRIVER_DEVICE;
    if (driver != DRIVER_DEVICE) {
        std::string fault = driver == DRIVER_NRG ? NrgFault(opened) : std::string();
        // What the image names is opened by the probe; a FIFO among it would
        // hold the probe (and the window) until its time-out.
        for (size_t i = 0; toc && fault.empty() && i < toc->Files().size(); ++i) {
            fault = IrregularFileFault(toc->Files()[i]);
        }
        if (fault.empty()) {
            fault = ProbeImage(opened, driver);
        }
        if (!fault.empty()) {
            error = "Cannot read a disc from " + source + ": " + fault;
            return nullptr;
        }
    }
    CdioPtr cdio(cdio_open(opened.c_str(), driver));
    if (!cdio) {
        error = "Cannot read a disc from " + source +
                (lastCdioMessage.empty() ? std::string() : ": " + lastCdioMessage);
        while (!error.empty() && std::isspace(static_cast<unsigned char>(error.back()))) {
            error.pop_back();
        }
    }
    return cdio;
}

std::optional<CdToc> TocOf(CdIo_t* cdio, const std::string& source, std::string& error) {
    const track_t first = cdio_get_first_track_num(cdio);
    const track_t count = cdio_get_num_tracks(cdio);
    if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0) {
        error = "There is no disc with tracks in " + source;
        return std::nullopt;
    }
    CdToc toc;
    toc.firstTrack = first;
    for (int n = first; n < first + count; ++n) {
        const lsn_t start = cdio_get_track_lsn(cdio, static_cast<track_t>(n));
        if (start == CDIO_INVALID_LSN) {
            error = "The table of contents of " + source + " cannot be read";
            return std::nullopt;
        }
        toc.starts.push_back(start);
        toc.audio.push_back(cdio_get_track_format(cdio, static_cast<track_t>(n)) ==
                            TRACK_FORMAT_AUDIO);
    }
    toc.leadout = cdio_get_track_lsn(cdio, CDIO_CDROM_LEADOUT_TRACK);
    if (toc.leadout == CDIO_INVALID_LSN || !std::is_sorted(toc.starts.begin(), toc.starts.end()) ||
        toc.starts.front() < -kLeadInSectors || toc.leadout <= toc.starts.back()) {
        error = "The table of contents of " + source + " is damaged";
        return std::nullopt;
    }
    return toc;
}

// FNV-1a: a short, stable name part for a path.
uint32_t PathHash(const std::string& text) {
    uint32_t hash = 2166136261u;
    for (unsigned char c : text) {
        hash = (hash ^ c) * 16777619u;
    }
    return hash;
}

std::string TrackFileName(int track) {
    char name[16];
    std::snprintf(name, sizeof name, "Track%02d.cda", track);
    return name;
}

// The streaming state of one source element: where the next read starts.
// A disc that has given nothing for this long is gone (ejected, unreadable).
constexpr int kUnreadableSectorsBeforeError = 2 * kSectorsPerSecond;

struct Feed {
    std::shared_ptr<CdAudioDisc> disc;
    std::atomic<int32_t> next;
    // Sectors in a row that could not be read.
    int unreadable = 0;
};

GstClockTime StreamTime(const CdToc& toc, int32_t lsn) {
    return gst_util_uint64_scale(static_cast<guint64>(lsn - toc.starts.front()), GST_SECOND,
                                 kSectorsPerSecond);
}

void NeedData(GstAppSrc* src, guint, gpointer data) {
    auto* feed = static_cast<Feed*>(data);
    const CdToc& toc = feed->disc->Toc();
    const int32_t lsn = feed->next.load();
    if (lsn >= toc.leadout) {
        gst_app_src_end_of_stream(src);
        return;
    }
    const auto count = static_cast<uint32_t>(
        std::min<int64_t>(feed->disc->SectorsPerRead(), static_cast<int64_t>(toc.leadout) - lsn));
    const size_t bytes = static_cast<size_t>(count) * kSectorBytes;
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    const bool read = feed->disc->ReadSectors(lsn, count, map.data);
    gst_buffer_unmap(buffer, &map);
    // A sector that cannot be read sounds as silence; a disc that gives nothing
    // for seconds has gone, and playing it ends with an error.
    feed->unreadable = read ? 0 : feed->unreadable + static_cast<int>(count);
    if (feed->unreadable >= kUnreadableSectorsBeforeError) {
        gst_buffer_unref(buffer);
        GST_ELEMENT_ERROR(src, RESOURCE, READ, ("The disc can no longer be read."), (nullptr));
        gst_app_src_end_of_stream(src);
        return;
    }
    GST_BUFFER_PTS(buffer) = StreamTime(toc, lsn);
    GST_BUFFER_DURATION(buffer) =
        StreamTime(toc, lsn + static_cast<int32_t>(count)) - GST_BUFFER_PTS(buffer);
    feed->next.store(lsn + static_cast<int32_t>(count));
    gst_app_src_push_buffer(src, buffer);
}

gboolean SeekData(GstAppSrc*, guint64 offset, gpointer data) {
    auto* feed = static_cast<Feed*>(data);
    const CdToc& toc = feed->disc->Toc();
    const auto sectors =
        static_cast<int64_t>(gst_util_uint64_scale(offset, kSectorsPerSecond, GST_SECOND));
    feed->next.store(static_cast<int32_t>(
        std::clamp<int64_t>(toc.starts.front() + sectors, toc.starts.front(), toc.leadout)));
    return TRUE;
}

void DeleteFeed(gpointer data) {
    delete static_cast<Feed*>(data);
}

}  // namespace

int64_t CdToc::SectorMs(int32_t lsn) {
    return (static_cast<int64_t>(lsn) + kLeadInSectors) * 1000 / kSectorsPerSecond;
}

int64_t CdToc::TrackPosition(int n) const {
    const int index = n - firstTrack;
    if (index < 0 || index >= Tracks()) {
        return 0;
    }
    return SectorMs(starts[static_cast<size_t>(index)]);
}

int64_t CdToc::TrackLength(int n) const {
    const int index = n - firstTrack;
    if (index < 0 || index >= Tracks()) {
        return 0;
    }
    const int32_t end = index + 1 < Tracks() ? starts[static_cast<size_t>(index) + 1] : leadout;
    return SectorMs(end) - TrackPosition(n);
}

int64_t CdToc::Length() const {
    return starts.empty() ? 0 : SectorMs(leadout) - SectorMs(starts.front());
}

std::string CdToc::Fingerprint() const {
    std::ostringstream text;
    text << firstTrack << ':';
    for (size_t i = 0; i < starts.size(); ++i) {
        text << (audio[i] ? "" : "d") << starts[i] << ',';
    }
    text << leadout;
    return text.str();
}

bool IsCdTrackFileName(std::string_view path) {
    return LowerExtension(path) == ".cda";
}

bool IsCueSheet(const std::string& path) {
    return LowerExtension(path) == ".cue" && IsDiscSource(path);
}

bool IsDiscSource(const std::string& path) {
    const std::string ext = LowerExtension(path);
    if (ext == ".cue" || ext == ".toc" || ext == ".nrg") {
        struct stat status {};
        return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
    }
    return IsBlockDevice(path);
}

std::vector<std::string> CdDrives() {
    QuietCdio();
    std::vector<std::string> drives;
    char** devices = cdio_get_devices(DRIVER_DEVICE);
    if (devices == nullptr) {
        return drives;
    }
    for (char** device = devices; *device != nullptr; ++device) {
        if (IsBlockDevice(*device) &&
            std::find(drives.begin(), drives.end(), *device) == drives.end()) {
            drives.emplace_back(*device);
        }
    }
    cdio_free_device_list(devices);
    return drives;
}

std::optional<CdToc> ReadCdToc(const std::string& source, std::string& error) {
    if (IsCueSheet(source)) {
        std::unique_ptr<CueImage> image = CueImage::Open(source, error);
        return image ? std::optional<CdToc>(image->Toc()) : std::nullopt;
    }
    CdioPtr cdio = OpenCdio(source, error);
    if (!cdio) {
        return std::nullopt;
    }
    return TocOf(cdio.get(), source, error);
}

std::string CdTrackFolderName(const std::string& source, const std::string& discId) {
    std::error_code failure;
    fs::path full = fs::absolute(source, failure);
    if (failure) {
        full = source;
    }
    char hash[16];
    std::snprintf(hash, sizeof hash, "%08x", PathHash(full.lexically_normal().string()));
    std::string name = full.filename().string();
    if (name.empty()) {
        name = "disc";
    }
    return name + "-" + hash + (discId.empty() ? std::string() : "-" + discId);
}

bool WriteCdTrackFiles(const std::string& source, const CdToc& toc, const std::string& discId,
                       const std::string& folder, std::string& error) {
    std::error_code failure;
    fs::create_directories(folder, failure);
    if (failure) {
        error = "Cannot create the folder " + folder + ": " + failure.message();
        return false;
    }
    // Track files of another disc would name tracks this one does not have.
    for (const auto& entry : fs::directory_iterator(folder, failure)) {
        const std::string name = entry.path().filename().string();
        if (IsCdTrackFileName(name) && ReadCdTrackFile(entry.path().string())) {
            fs::remove(entry.path(), failure);
        }
    }
    const std::string fullSource = fs::absolute(source, failure).lexically_normal().string();
    for (int i = 0; i < toc.Tracks(); ++i) {
        if (!toc.audio[static_cast<size_t>(i)]) {
            continue;
        }
        const int track = toc.firstTrack + i;
        const fs::path path = fs::path(folder) / TrackFileName(track);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << kTrackFileHeader << '\n'
            << "Source=" << fullSource << '\n'
            << "Track=" << track << '\n'
            << "Toc=" << toc.Fingerprint() << '\n'
            << "DiscId=" << discId << '\n';
        out.close();
        if (!out) {
            error = "Cannot write " + path.string();
            return false;
        }
    }
    return true;
}

std::optional<CdTrackFile> ReadCdTrackFile(const std::string& path) {
    // A track file is a few lines; anything longer is no track file of ours.
    constexpr std::streamsize kMaxTrackFileBytes = 4096;
    std::ifstream file(path, std::ios::binary);
    std::string bytes(kMaxTrackFileBytes, '\0');
    file.read(bytes.data(), kMaxTrackFileBytes);
    bytes.resize(static_cast<size_t>(file.gcount()));
    std::istringstream in(bytes);
    std::string line;
    if (!std::getline(in, line) || line != kTrackFileHeader) {
        return std::nullopt;
    }
    CdTrackFile track;
    while (std::getline(in, line)) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "Source") {
            track.source = value;
        } else if (key == "Track") {
            std::from_chars(value.data(), value.data() + value.size(), track.track);
        } else if (key == "Toc") {
            track.fingerprint = value;
        } else if (key == "DiscId") {
            track.discId = value;
        }
    }
    if (track.source.empty() || track.track < 1 || track.fingerprint.empty()) {
        return std::nullopt;
    }
    return track;
}

struct CdAudioDisc::Handle {
    std::mutex lock;
    // A CUE sheet is read by the player's own reader, every other source by libcdio.
    std::unique_ptr<CueImage> cue;
    CdioPtr cdio;
    uint32_t sectorsPerRead = kDriveSectorsPerBuffer;
};

uint32_t CdAudioDisc::SectorsPerRead() const {
    return handle_->sectorsPerRead;
}

CdAudioDisc::CdAudioDisc(std::unique_ptr<Handle> handle, CdToc toc)
    : handle_(std::move(handle)), toc_(std::move(toc)) {}

CdAudioDisc::~CdAudioDisc() = default;

std::shared_ptr<CdAudioDisc> CdAudioDisc::Open(const std::string& source, std::string& error) {
    if (IsCueSheet(source)) {
        std::unique_ptr<CueImage> image = CueImage::Open(source, error);
        if (!image) {
            return nullptr;
        }
        CdToc toc = image->Toc();
        auto handle = std::make_unique<Handle>();
        handle->cue = std::move(image);
        handle->sectorsPerRead = kImageSectorsPerBuffer;
        return std::shared_ptr<CdAudioDisc>(new CdAudioDisc(std::move(handle), std::move(toc)));
    }
    CdioPtr cdio = OpenCdio(source, error);
    if (!cdio) {
        return nullptr;
    }
    std::optional<CdToc> toc = TocOf(cdio.get(), source, error);
    if (!toc) {
        return nullptr;
    }
    auto handle = std::make_unique<Handle>();
    handle->cdio = std::move(cdio);
    handle->sectorsPerRead =
        IsBlockDevice(source) ? kDriveSectorsPerBuffer : kImageSectorsPerBuffer;
    return std::shared_ptr<CdAudioDisc>(new CdAudioDisc(std::move(handle), std::move(*toc)));
}

bool CdAudioDisc::ReadSectors(int32_t lsn, uint32_t count, uint8_t* buffer) {
    // Sectors of data tracks are silence; sound is read in runs within one track.
    const std::lock_guard<std::mutex> guard(handle_->lock);
    bool ok = true;
    while (count > 0) {
        auto track = static_cast<size_t>(
            std::upper_bound(toc_.starts.begin(), toc_.starts.end(), lsn) - toc_.starts.begin());
        const bool audio = track > 0 && toc_.audio[track - 1];
        const int32_t runEnd = track < toc_.starts.size() ? toc_.starts[track] : toc_.leadout;
        const auto run = static_cast<uint32_t>(
            std::clamp<int64_t>(static_cast<int64_t>(runEnd) - lsn, 1, count));
        const size_t bytes = static_cast<size_t>(run) * kSectorBytes;
        const bool read = audio && (handle_->cue ? handle_->cue->ReadSectors(lsn, run, buffer)
                                                 : cdio_read_audio_sectors(handle_->cdio.get(), buffer,
                                                                           lsn, run) == DRIVER_OP_SUCCESS);
        if (!read) {
            std::memset(buffer, 0, bytes);
            ok = ok && !audio;
        }
        buffer += bytes;
        lsn += static_cast<int32_t>(run);
        count -= run;
    }
    return ok;
}

void CdAudioDisc::FeedSource(GstElement* appsrc) {
    // The stream's own disc reference keeps the disc open for as long as the
    // element may still ask for data.
    auto* feed = new Feed{shared_from_this(), {toc_.starts.front()}};
    GstCaps* caps =
        gst_caps_from_string("audio/x-raw,format=S16LE,layout=interleaved,rate=44100,channels=2");
    g_object_set(appsrc, "caps", caps, "format", GST_FORMAT_TIME, "stream-type",
                 GST_APP_STREAM_TYPE_SEEKABLE, nullptr);
    gst_caps_unref(caps);
    gst_app_src_set_duration(GST_APP_SRC(appsrc), StreamTime(toc_, toc_.leadout));
    GstAppSrcCallbacks callbacks{};
    callbacks.need_data = NeedData;
    callbacks.seek_data = SeekData;
    gst_app_src_set_callbacks(GST_APP_SRC(appsrc), &callbacks, feed, DeleteFeed);
}

void RunOffUiThread(const std::function<void()>& work) {
    if (QCoreApplication::instance() == nullptr ||
        QThread::currentThread() != QCoreApplication::instance()->thread()) {
        work();
        return;
    }
    // The end is queued to the loop, so it arrives after exec() has started
    // however fast the work is.
    QEventLoop wait;
    std::thread worker([&] {
        work();
        QMetaObject::invokeMethod(&wait, &QEventLoop::quit, Qt::QueuedConnection);
    });
    wait.exec();
    worker.join();
}
