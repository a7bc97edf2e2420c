#include "platform/broadcast.h"

#include <fcntl.h>
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QPointer>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>

#include "platform/gstbridge.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Waits are cut into slices this long, so that Stop is never kept waiting.
constexpr int kSliceMs = 200;
constexpr auto kConnectTimeout = seconds(5);
constexpr auto kAnswerTimeout = seconds(5);
// A connection that takes nothing for this long has stalled.
constexpr auto kStallTimeout = seconds(10);
// Encoded sound waiting to be sent; more than this (a minute at 128 kbit/s)
// and the connection is dropped and made again.
constexpr size_t kMostQueued = 1 << 20;
// Mixed sound waiting to be encoded: a second and a half.
constexpr guint64 kMostUnencoded = 3 * 44100 * 2 * sizeof(float) / 2;
constexpr int kFirstRetrySeconds = 5;
constexpr int kLastRetrySeconds = 30;
// The title is sent this long after the sound has begun, and tried again
// after as long, up to so many times.
constexpr auto kTitleDelay = seconds(2);
constexpr int kTitleTries = 5;
// While waiting to try again, the server is looked for this often.
constexpr auto kLookInterval = seconds(5);

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::optional<std::string> PercentDecoded(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        unsigned value = 0;
        if (i + 2 >= text.size() ||
            std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16).ptr !=
                text.data() + i + 3) {
            return std::nullopt;
        }
        out += static_cast<char>(value);
        i += 2;
    }
    return out;
}

std::string PercentEncoded(std::string_view text) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// A value for a request's header line: control characters (a line break
// that would start a header of its own) left out.
std::string HeaderValue(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c != 0x7F) {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string Basic(const BroadcastTarget& target) {
    const std::string pair = target.user + ":" + target.password;
    return QByteArray(pair.data(), static_cast<qsizetype>(pair.size())).toBase64().toStdString();
}

const char* ContentType(BroadcastTarget::Format format) {
    return format == BroadcastTarget::Format::Mp3 ? "audio/mpeg" : "audio/ogg";
}

}  // namespace

std::optional<BroadcastTarget> ParseBroadcastUrl(const std::string& url, std::string& error) {
    constexpr std::string_view kScheme = "icecast://";
    if (Lower(url.substr(0, kScheme.size())) != kScheme) {
        error = "the address does not begin with icecast://";
        return std::nullopt;
    }
    std::string_view rest = std::string_view(url).substr(kScheme.size());
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos || slash + 1 >= rest.size()) {
        error = "the address names no mount (icecast://USER:PASSWORD@HOST:PORT/MOUNT)";
        return std::nullopt;
    }
    BroadcastTarget target;
    target.mount = std::string(rest.substr(slash));
    std::string_view authority = rest.substr(0, slash);
    const size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        const std::string_view credentials = authority.substr(0, at);
        const size_t colon = credentials.find(':');
        const std::optional<std::string> user = PercentDecoded(credentials.substr(0, colon));
        const std::optional<std::string> password =
            colon == std::string_view::npos ? std::optional<std::string>("")
                                            : PercentDecoded(credentials.substr(colon + 1));
        if (!user || !password) {
            error = "the user or password holds a % that is no %XX";
            return std::nullopt;
        }
        if (!user->empty()) {
            target.user = *user;
        }
        target.password = *password;
        authority = authority.substr(at + 1);
    }
    const size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
        const std::string_view port = authority.substr(colon + 1);
        int number = 0;
        const auto [end, failure] = std::from_chars(port.data(), port.data() + port.size(), number);
        if (failure != std::errc() || end != port.data() + port.size() || number < 1 ||
            number > 65535) {
            error = "the port is no number from 1 to 65535";
            return std::nullopt;
        }
        target.port = number;
        authority = authority.substr(0, colon);
    }
    if (authority.size() >= 2 && authority.front() == '[' && authority.back() == ']') {
        authority = authority.substr(1, authority.size() - 2);
    }
    target.host = std::string(authority);
    if (target.host.empty()) {
        error = "the address names no server";
        return std::nullopt;
    }
    const std::string mount = Lower(target.mount);
    auto endsWith = [&](std::string_view ext) {
        return mount.size() >= ext.size() && mount.compare(mount.size() - ext.size(), ext.size(), ext) == 0;
    };
    if (endsWith(".ogg") || endsWith(".oga")) {
        target.format = BroadcastTarget::Format::Vorbis;
    } else if (endsWith(".opus")) {
        target.format = BroadcastTarget::Format::Opus;
    } else if (endsWith(".mp3")) {
        target.format = BroadcastTarget::Format::Mp3;
    } else {
        error = "the mount's extension chooses the format: .ogg, .oga, .opus or .mp3";
        return std::nullopt;
    }
    if (target.mount.find_first_of(" \t\r\n?#") != std::string::npos) {
        error = "the mount holds a blank, '?' or '#'";
        return std::nullopt;
    }
    return target;
}

struct Broadcaster::Shared : std::enable_shared_from_this<Broadcaster::Shared> {
    BroadcastTarget target;
    BroadcastStream stream;
    QPointer<Broadcaster> owner;

    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;
    std::string title;
    // Counts the titles given, so that the network thread tells a new one.
    uint64_t titleGeneration = 0;
    // Encoded sound waiting to be sent, and whether it grew too long.
    std::deque<std::string> queue;
    size_t queued = 0;
    bool overflow = false;
    bool encoderFailed = false;
    // The encoder while on the air, and the source that takes the mixed sound.
    GstElement* encoder = nullptr;
    GstElement* source = nullptr;
    int rate = 0;
    // Frames given to the encoder since it started: the time of the next.
    uint64_t encodedFrames = 0;
    QString state;
    std::atomic<int> attempts{0};
    // The network thread has ended.
    bool finished = false;

    bool Stopped() {
        std::lock_guard guard(lock);
        return stop;
    }

    // Waits up to `time` for a stop; true when stopped.
    template <typename Duration>
    bool Sleep(Duration time) {
        std::unique_lock guard(lock);
        return wake.wait_for(guard, time, [&] { return stop; });
    }

    void Say(const QString& text) {
        {
            std::lock_guard guard(lock);
            if (state == text) {
                return;
            }
            state = text;
        }
        // A state said by a broadcast that has been stopped (or replaced) by
        // the time it arrives is no longer true.
        QMetaObject::invokeMethod(
            owner.data(),
            [owner = owner, self = weak_from_this(), text] {
                if (owner && !self.expired() && owner->shared_ == self.lock()) {
                    emit owner->StateChanged(text);
                }
            },
            Qt::QueuedConnection);
    }
};

namespace {

class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Socket& operator=(Socket&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int fd() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Waits in slices for `events` on `fd` until `deadline`; 1 when ready, 0 at
// the deadline, -1 on a stop or an error.
int WaitFor(Broadcaster::Shared& shared, int fd, short events, Clock::time_point deadline) {
    while (!shared.Stopped()) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return 0;
        }
        pollfd wanted{fd, events, 0};
        const int ready = ::poll(&wanted, 1, static_cast<int>(std::min<long>(left, kSliceMs)));
        if (ready > 0) {
            return 1;
        }
        if (ready < 0 && errno != EINTR) {
            return -1;
        }
    }
    return -1;
}

// A connection to the server; an empty socket with `error` when none can be made.
Socket Connect(Broadcaster::Shared& shared, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(shared.target.port);
    if (const int failure = ::getaddrinfo(shared.target.host.c_str(), port.c_str(), &hints, &found);
        failure != 0) {
        error = "the server " + shared.target.host + " is not known (" + gai_strerror(failure) + ")";
        return Socket();
    }
    error = "the server cannot be reached";
    for (addrinfo* address = found; address != nullptr; address = address->ai_next) {
        Socket socket(::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                               address->ai_protocol));
        if (!socket) {
            continue;
        }
        if (::connect(socket.fd(), address->ai_addr, address->ai_addrlen) != 0 &&
            errno != EINPROGRESS) {
            error = std::string("the server cannot be reached (") + std::strerror(errno) + ")";
            continue;
        }
        if (WaitFor(shared, socket.fd(), POLLOUT, Clock::now() + kConnectTimeout) != 1) {
            error = "the server does not answer";
            continue;
        }
        int failure = 0;
        socklen_t length = sizeof failure;
        ::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &failure, &length);
        if (failure != 0) {
            error = std::string("the server cannot be reached (") + std::strerror(failure) + ")";
            continue;
        }
        ::freeaddrinfo(found);
        return socket;
    }
    ::freeaddrinfo(found);
    return Socket();
}

// Sends all of `bytes`; false when the connection stalls, breaks or a stop comes.
bool SendAll(Broadcaster::Shared& shared, const Socket& socket, std::string_view bytes) {
    auto progress = Clock::now();
    while (!bytes.empty()) {
        const ssize_t sent = ::send(socket.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<size_t>(sent));
            progress = Clock::now();
            continue;
        }
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        }
        if (WaitFor(shared, socket.fd(), POLLOUT, progress + kStallTimeout) != 1) {
            return false;
        }
    }
    return true;
}

// The server's answer: its status and the start of its body.
struct Answer {
    int status = 0;
    std::string text;
};

std::optional<Answer> ReadAnswer(Broadcaster::Shared& shared, const Socket& socket) {
    std::string received;
    const auto deadline = Clock::now() + kAnswerTimeout;
    while (received.size() < 4096) {
        if (WaitFor(shared, socket.fd(), POLLIN, deadline) != 1) {
            break;
        }
        char buffer[1024];
        const ssize_t got = ::recv(socket.fd(), buffer, sizeof buffer, 0);
        if (got <= 0) {
            break;
        }
        received.append(buffer, static_cast<size_t>(got));
        // The status and headers; a refusal's reason follows in its body.
        if (const size_t end = received.find("\r\n\r\n");
            end != std::string::npos && ((received.size() >= 12 && received.compare(9, 3, "200") == 0) ||
                                         received.size() > end + 4)) {
            break;
        }
    }
    int status = 0;
    if (received.size() < 12 || received.compare(0, 5, "HTTP/") != 0 ||
        std::from_chars(received.data() + 9, received.data() + 12, status).ec != std::errc()) {
        return std::nullopt;
    }
    Answer answer;
    answer.status = status;
    const size_t body = received.find("\r\n\r\n");
    const size_t lineEnd = received.find("\r\n");
    answer.text = body != std::string::npos && body + 4 < received.size()
                      ? received.substr(body + 4)
                      : received.substr(12, lineEnd == std::string::npos ? 0 : lineEnd - 12);
    return answer;
}

// The reason a refusal gives, in a few words of the server's own.
std::string ReasonOf(const Answer& answer) {
    std::string text;
    for (char c : answer.text) {
        if (c == '<') {
            text += ' ';
        }
        text += c;
    }
    // Icecast answers in a little XML or HTML: the words between the tags.
    std::string words;
    bool inTag = false;
    for (char c : text) {
        if (c == '<') {
            inTag = true;
        } else if (c == '>') {
            inTag = false;
        } else if (!inTag) {
            words += std::isspace(static_cast<unsigned char>(c)) ? ' ' : c;
        }
    }
    words.erase(0, words.find_first_not_of(' '));
    while (!words.empty() && words.back() == ' ') {
        words.pop_back();
    }
    return words.size() > 80 ? words.substr(0, 80) : words;
}

std::string EncoderDescription(const BroadcastTarget& target, int bitrate, int rate) {
    const std::string caps = "audio/x-raw,format=F32LE,layout=interleaved,channels=2,rate=" +
                             std::to_string(rate);
    std::string encode;
    switch (target.format) {
        case BroadcastTarget::Format::Vorbis:
            encode = "vorbisenc bitrate=" + std::to_string(bitrate * 1000) + " ! oggmux";
            break;
        case BroadcastTarget::Format::Opus:
            encode = "audioresample ! opusenc bitrate=" + std::to_string(bitrate * 1000) +
                     " ! oggmux";
            break;
        case BroadcastTarget::Format::Mp3:
            encode = "lamemp3enc target=bitrate cbr=true bitrate=" + std::to_string(bitrate);
            break;
    }
    return "appsrc name=mixed is-live=true format=time caps=\"" + caps +
           "\" ! audioconvert ! " + encode + " ! appsink name=encoded sync=false async=false";
}

// Takes an encoded piece into the queue; a queue too long to be sent in time
// is noted and the connection dropped by the network thread.
GstFlowReturn Encoded(GstAppSink* sink, gpointer data) {
    auto* shared = static_cast<Broadcaster::Shared*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (sample == nullptr) {
        return GST_FLOW_OK;
    }
    GstMapInfo map;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (buffer != nullptr && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        std::lock_guard guard(shared->lock);
        if (shared->queued + map.size > kMostQueued) {
            shared->overflow = true;
        } else {
            shared->queue.emplace_back(reinterpret_cast<const char*>(map.data), map.size);
            shared->queued += map.size;
        }
        gst_buffer_unmap(buffer, &map);
        shared->wake.notify_all();
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

bool StartEncoder(Broadcaster::Shared& shared, int rate) {
    EnsureGStreamer();
    GError* failure = nullptr;
    GstElement* pipeline = gst_parse_launch(
        EncoderDescription(shared.target, shared.stream.bitrate, rate).c_str(), &failure);
    if (failure != nullptr) {
        g_error_free(failure);
        if (pipeline != nullptr) {
            gst_object_unref(pipeline);
        }
        return false;
    }
    GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "mixed");
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "encoded");
    g_object_set(source, "block", FALSE, "max-bytes", kMostUnencoded, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = Encoded;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, &shared, nullptr);
    gst_object_unref(sink);
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        gst_object_unref(source);
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        return false;
    }
    std::lock_guard guard(shared.lock);
    shared.encoder = pipeline;
    shared.source = source;
    shared.encodedFrames = 0;
    shared.queue.clear();
    shared.queued = 0;
    shared.overflow = false;
    return true;
}

// What went wrong in the encoder; empty while nothing has.
std::string EncoderFailure(Broadcaster::Shared& shared) {
    GstElement* encoder = nullptr;
    {
        std::lock_guard guard(shared.lock);
        encoder = shared.encoder != nullptr ? GST_ELEMENT(gst_object_ref(shared.encoder)) : nullptr;
    }
    if (encoder == nullptr) {
        return std::string();
    }
    std::string text = PendingError(encoder);
    gst_object_unref(encoder);
    return text;
}

void StopEncoder(Broadcaster::Shared& shared) {
    GstElement* pipeline = nullptr;
    GstElement* source = nullptr;
    {
        std::lock_guard guard(shared.lock);
        pipeline = std::exchange(shared.encoder, nullptr);
        source = std::exchange(shared.source, nullptr);
        shared.queue.clear();
        shared.queued = 0;
    }
    if (pipeline != nullptr) {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(source);
        gst_object_unref(pipeline);
    }
}

// Tells the server the title of what plays, on a connection of its own; false
// when the server did not take it (an Ogg mount takes none before its sound
// has begun).
bool SendTitle(Broadcaster::Shared& shared, const std::string& title) {
    std::string ignored;
    Socket socket = Connect(shared, ignored);
    if (!socket) {
        return false;
    }
    const BroadcastTarget& t = shared.target;
    const std::string request = "GET /admin/metadata?mount=" + PercentEncoded(t.mount) +
                                "&mode=updinfo&charset=UTF-8&song=" + PercentEncoded(title) +
                                " HTTP/1.0\r\nHost: " + HeaderValue(t.host) + ":" +
                                std::to_string(t.port) + "\r\nAuthorization: Basic " + Basic(t) +
                                "\r\nUser-Agent: ZURezoza\r\n\r\n";
    if (!SendAll(shared, socket, request)) {
        return false;
    }
    const std::optional<Answer> answer = ReadAnswer(shared, socket);
    return answer && answer->status == 200 &&
           Lower(answer->text).find("successful") != std::string::npos;
}

}  // namespace

Broadcaster::Broadcaster(QObject* parent) : QObject(parent) {}

Broadcaster::~Broadcaster() {
    Stop();
}

void Broadcaster::Start(const BroadcastTarget& target, const BroadcastStream& stream) {
    Stop();
    target_ = target;
    stream_ = stream;
    auto shared = std::make_shared<Shared>();
    shared->target = target;
    shared->stream = stream;
    shared->owner = this;
    {
        std::lock_guard guard(sharedLock_);
        shared_ = shared;
    }
    running_ = true;
    worker_ = std::thread([shared] { Run(shared); });
}

void Broadcaster::Stop() {
    if (!shared_) {
        return;
    }
    {
        std::lock_guard guard(shared_->lock);
        shared_->stop = true;
    }
    shared_->wake.notify_all();
    if (worker_.joinable()) {
        // It waits in short slices, but a name server that does not answer
        // holds it for as long as it takes: the window does not wait for that.
        std::unique_lock guard(shared_->lock);
        const bool ended = shared_->wake.wait_for(guard, std::chrono::seconds(1),
                                                  [&] { return shared_->finished; });
        guard.unlock();
        if (ended) {
            worker_.join();
        } else {
            worker_.detach();
        }
    }
    {
        std::lock_guard guard(sharedLock_);
        shared_.reset();
    }
    running_ = false;
    emit StateChanged(QString());
}

void Broadcaster::SetTitle(const std::string& title) {
    if (!shared_) {
        return;
    }
    {
        std::lock_guard guard(shared_->lock);
        shared_->title = title;
        ++shared_->titleGeneration;
    }
    shared_->wake.notify_all();
}

QString Broadcaster::State() const {
    if (!shared_) {
        return QString();
    }
    std::lock_guard guard(shared_->lock);
    return shared_->state;
}

void Broadcaster::Feed(const float* samples, size_t frames, int rate) {
    std::shared_ptr<Shared> shared;
    {
        std::lock_guard guard(sharedLock_);
        shared = shared_;
    }
    if (!shared || frames == 0) {
        return;
    }
    std::lock_guard guard(shared->lock);
    shared->rate = rate;
    if (shared->source == nullptr ||
        gst_app_src_get_current_level_bytes(GST_APP_SRC(shared->source)) > kMostUnencoded) {
        return;
    }
    const size_t bytes = frames * 2 * sizeof(float);
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
    gst_buffer_fill(buffer, 0, samples, bytes);
    // The sound is one stream without gaps: its time is what came before it.
    const uint64_t start = shared->encodedFrames;
    shared->encodedFrames += frames;
    GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(start, GST_SECOND, static_cast<guint64>(rate));
    GST_BUFFER_DURATION(buffer) =
        gst_util_uint64_scale(shared->encodedFrames, GST_SECOND, static_cast<guint64>(rate)) -
        GST_BUFFER_PTS(buffer);
    gst_app_src_push_buffer(GST_APP_SRC(shared->source), buffer);
}

void Broadcaster::Run(std::shared_ptr<Shared> shared) {
    Shared& s = *shared;
    const BroadcastTarget& t = s.target;
    const QString where = QString::fromStdString(t.host + ":" + std::to_string(t.port));
    int retry = kFirstRetrySeconds;
    while (!s.Stopped()) {
        s.Say(QStringLiteral("Connecting to ") + where);
        ++s.attempts;
        std::string error;
        Socket socket = Connect(s, error);
        std::optional<Answer> answer;
        if (socket) {
            std::string request = "PUT " + t.mount + " HTTP/1.1\r\nHost: " + HeaderValue(t.host) +
                                  ":" + std::to_string(t.port) + "\r\nAuthorization: Basic " +
                                  Basic(t) + "\r\nUser-Agent: ZURezoza\r\nContent-Type: " +
                                  ContentType(t.format) + "\r\nIce-Public: 0\r\nIce-Bitrate: " +
                                  std::to_string(s.stream.bitrate) + "\r\n";
            for (const auto& [header, value] :
                 {std::pair{"Ice-Name", s.stream.name}, std::pair{"Ice-Genre", s.stream.genre},
                  std::pair{"Ice-Description", s.stream.description}}) {
                if (!value.empty()) {
                    request += std::string(header) + ": " + HeaderValue(value) + "\r\n";
                }
            }
            request += "\r\n";
            answer = SendAll(s, socket, request) ? ReadAnswer(s, socket) : std::nullopt;
            if (!answer) {
                error = "the server gave no answer";
            }
        }
        if (s.Stopped()) {
            break;
        }
        if (answer && answer->status == 401) {
            // Trying again would only be refused again: said once, and left.
            s.Say(QStringLiteral("Off the air: wrong user name or password for ") + where);
            s.Sleep(std::chrono::hours(24 * 365));
            break;
        }
        if (answer && answer->status != 200) {
            const std::string reason = ReasonOf(*answer);
            const bool taken = Lower(reason).find("in use") != std::string::npos;
            s.Say(QStringLiteral("Off the air: ") +
                  QString::fromStdString(taken ? "the mount " + t.mount + " is taken by another source"
                                               : "the server refused (" +
                                                     std::to_string(answer->status) + " " + reason + ")"));
            if (s.Sleep(seconds(taken ? kLastRetrySeconds : retry))) {
                break;
            }
            retry = std::min(retry * 2, kLastRetrySeconds);
            continue;
        }
        if (answer) {
            // On the air: the encoder starts at the connection, so that the
            // stream begins with its headers.
            int rate = 0;
            {
                std::lock_guard guard(s.lock);
                rate = s.rate;
            }
            if (!StartEncoder(s, rate > 0 ? rate : 44100)) {
                s.Say(QStringLiteral("Off the air: the encoder for ") +
                      QString::fromStdString(t.mount) + QStringLiteral(" is missing"));
                s.Sleep(std::chrono::hours(24 * 365));
                break;
            }
            s.Say(QStringLiteral("On the air"));
            retry = kFirstRetrySeconds;
            error = "the connection was lost";
            // The title goes out once sound has (a new connection tells it
            // again); one the server refuses is tried a few times more.
            auto titleDue = Clock::now() + kTitleDelay;
            uint64_t seenTitle = 0;
            bool titleSent = false;
            int titleTries = 0;
            while (!s.Stopped()) {
                std::deque<std::string> pieces;
                std::string title;
                bool sendTitle = false;
                {
                    std::unique_lock guard(s.lock);
                    const bool titleWaits = !titleSent && !s.title.empty();
                    auto wait = Clock::duration(milliseconds(kSliceMs));
                    if (titleWaits) {
                        wait = std::max(Clock::duration::zero(),
                                        std::min(wait, titleDue - Clock::now()));
                    }
                    const uint64_t generation = s.titleGeneration;
                    s.wake.wait_for(guard, wait, [&] {
                        return s.stop || !s.queue.empty() || s.overflow ||
                               s.titleGeneration != generation;
                    });
                    if (s.overflow) {
                        error = "the network is too slow for the stream";
                        break;
                    }
                    pieces.swap(s.queue);
                    s.queued = 0;
                    if (s.titleGeneration != seenTitle) {
                        seenTitle = s.titleGeneration;
                        titleSent = false;
                        titleTries = 0;
                    }
                    sendTitle = !titleSent && !s.title.empty() && Clock::now() >= titleDue;
                    title = s.title;
                }
                bool sent = true;
                for (const std::string& piece : pieces) {
                    if (!(sent = SendAll(s, socket, piece))) {
                        break;
                    }
                }
                if (!sent) {
                    break;
                }
                if (const std::string failure = EncoderFailure(s); !failure.empty()) {
                    error = "the encoder failed (" + failure + ")";
                    break;
                }
                if (sendTitle) {
                    titleSent = SendTitle(s, title) || ++titleTries >= kTitleTries;
                    titleDue = Clock::now() + kTitleDelay;
                }
            }
            StopEncoder(s);
            socket = Socket();
            if (s.Stopped()) {
                break;
            }
        }
        s.Say(QStringLiteral("Off the air: ") + QString::fromStdString(error));
        // Tried again after `retry` seconds, sooner when the server is seen
        // to be back (it accepts connections again).
        const auto until = Clock::now() + seconds(retry);
        retry = std::min(retry * 2, kLastRetrySeconds);
        bool stopped = false;
        while (Clock::now() < until) {
            if ((stopped = s.Sleep(std::min<Clock::duration>(kLookInterval, until - Clock::now())))) {
                break;
            }
            std::string ignored;
            if (!socket && Connect(s, ignored)) {
                break;
            }
        }
        if (stopped) {
            break;
        }
    }
    StopEncoder(s);
    {
        std::lock_guard guard(s.lock);
        s.finished = true;
    }
    s.wake.notify_all();
}

int Broadcaster::Attempts() const {
    return shared_ ? shared_->attempts.load() : 0;
}
