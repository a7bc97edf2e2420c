// Broadcasting what the sound output plays to an Icecast server, as a source
// client: the mixed sound is encoded (Ogg Vorbis, Ogg Opus or MP3, after the
// mount's extension) and sent with an HTTP PUT; the title of each track goes to
// the server's metadata interface.
//
// Threads: the output's mixing thread hands each mixed block to Feed, which
// never waits; an encoder pipeline (GStreamer's threads) puts the encoded
// bytes into a bounded queue; a network thread of its own connects, sends and
// reconnects. The user-interface thread only starts, stops and names tracks,
// and hears of the state through StateChanged. A network that stalls costs the
// window and the local sound nothing: a queue that fills up drops the
// connection, which is made again.
//
// Faults: a server that cannot be reached or goes away is tried again after 5 s,
// then 10, 20 and every 30 s, and meanwhile looked for every 5 s, so that the
// broadcast is back within seconds of the server's return. A wrong user or
// password is said once and not tried again until the broadcast is started
// anew; a mount another source holds is tried again every 30 s.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// Where and how to broadcast: icecast://USER:PASSWORD@HOST:PORT/MOUNT.
struct BroadcastTarget {
    enum class Format { Vorbis, Opus, Mp3 };

    std::string user = "source";
    std::string password;
    std::string host;
    int port = 8000;
    std::string mount;  // "/live.ogg"
    Format format = Format::Vorbis;

    bool operator==(const BroadcastTarget&) const = default;
};

// The target an address names; nullopt with `error` saying what is wrong with
// it. User and password may be percent-encoded (a '@' or ':' in a password);
// the port is 8000 when none is given; the mount's extension chooses the
// format: .ogg or .oga Vorbis, .opus Opus, .mp3 MP3.
std::optional<BroadcastTarget> ParseBroadcastUrl(const std::string& url, std::string& error);

// What a broadcast is, besides where it goes.
struct BroadcastStream {
    int bitrate = 128;  // kbit/s
    std::string name;
    std::string genre;
    std::string description;

    bool operator==(const BroadcastStream&) const = default;
};

class Broadcaster : public QObject {
    Q_OBJECT

public:
    explicit Broadcaster(QObject* parent = nullptr);
    ~Broadcaster() override;

    // Starts broadcasting to `target` (stopping any broadcast before).
    void Start(const BroadcastTarget& target, const BroadcastStream& stream);
    // Stops; the connection is closed. Returns within a moment (a network
    // thread held up by a name server that does not answer ends by itself).
    void Stop();
    bool Running() const { return running_; }
    // What the running broadcast was started with.
    const BroadcastTarget& Target() const { return target_; }
    const BroadcastStream& Stream() const { return stream_; }

    // The title the server shows for what plays now ("Artist - Title").
    void SetTitle(const std::string& title);

    // Mixed sound: interleaved stereo 32-bit float at `rate`. Any thread; never waits.
    void Feed(const float* samples, size_t frames, int rate);

    // The state in one line: "On the air", "Connecting to HOST:PORT",
    // "Off the air: reason". Empty when not running.
    QString State() const;

    // Source connections made so far (for tests and figures).
    int Attempts() const;

    // What the threads of a broadcast share; its own business.
    struct Shared;

signals:
    void StateChanged(const QString& state);

private:
    // The network thread: it touches nothing but what it shares.
    static void Run(std::shared_ptr<Shared> shared);

    // Read by Feed on the mixing thread, replaced by Start and Stop.
    std::mutex sharedLock_;
    std::shared_ptr<Shared> shared_;
    BroadcastTarget target_;
    BroadcastStream stream_;
    std::thread worker_;
    std::atomic<bool> running_{false};
};
