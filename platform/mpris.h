// The player as an MPRIS 2 media player on the desktop's session bus: the
// interfaces org.mpris.MediaPlayer2 and org.mpris.MediaPlayer2.Player at
// /org/mpris/MediaPlayer2, through which media keys, now-playing widgets and
// tools such as playerctl see what plays and steer it.
//
// Knows nothing of the player. Its owner pushes the whole state with SetState
// (the service announces every property that changed with PropertiesChanged),
// answers position reads through PositionUs and reports seeks with EmitSeeked;
// what clients ask for comes out through the On... callbacks. Times are
// microseconds, as MPRIS counts them.
//
// Threading: user-interface thread only. A method call is answered at once and
// its callback runs afterwards from the event loop, so that a callback may wait
// in a nested event loop (as the player's play loop does) without keeping the
// client waiting for its reply; property writes (Volume) are handed on the same
// way. Property reads are answered from the state pushed last (BeforeRead lets
// the owner push it right then).
//
// The service talks over a bus connection of its own. Without a session bus,
// or when no name can be had, Register returns false and the service stays
// silent; nothing is reported. One service per player name and process.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <cstdint>
#include <functional>

class MprisPlayerAdaptor;

enum class MprisStatus { Stopped, Paused, Playing };

// The current track as MPRIS describes it.
struct MprisTrack {
    QString trackId;       // a D-Bus object path; empty when there is no current track
    int64_t lengthUs = 0;  // 0 when not known
    QString title;         // empty ones are left out of the metadata
    QString artist;
    QString album;
    QString url;          // an encoded URL, such as file:///music/a%20b.mp3
    int trackNumber = 0;  // 0 when there is none
    QString artUrl;       // a file: URL of the track's picture
    QString year;         // "1959"
    QString genre;

    friend bool operator==(const MprisTrack&, const MprisTrack&) = default;
};

struct MprisState {
    MprisStatus status = MprisStatus::Stopped;
    MprisTrack track;
    double volume = 1.0;  // 0.0 to 1.0
    bool canGoNext = false;
    bool canGoPrevious = false;
    bool canPlay = false;
    bool canPause = false;
    bool canSeek = false;

    friend bool operator==(const MprisState&, const MprisState&) = default;
};

class MprisService : public QObject {
    Q_OBJECT

public:
    // `playerName` completes the bus name org.mpris.MediaPlayer2.<playerName>;
    // `identity` is the name shown to users; `desktopEntry` the base name of
    // the player's .desktop file.
    MprisService(QString playerName, QString identity, QString desktopEntry,
                 QObject* parent = nullptr);
    ~MprisService() override;

    // Connects to the session bus, exports the object and takes the bus name;
    // when another process has the name, the per-instance name
    // org.mpris.MediaPlayer2.<playerName>.instance<pid>. True when registered.
    // Takes a few milliseconds (round trips to the bus).
    bool Register();

    // The bus name held; empty when not registered.
    QString BusName() const { return busName_; }

    // Replaces the state; emits PropertiesChanged with the properties whose
    // values differ from the last state (none when nothing differs).
    void SetState(const MprisState& state);
    const MprisState& State() const { return state_; }

    // Tells clients that the position jumped (a seek, or a track starting over).
    void EmitSeeked(int64_t positionUs);

    // The URI schemes and MIME types OpenUri accepts; empty (the default) when
    // the player opens nothing through the bus.
    void SetSupported(QStringList uriSchemes, QStringList mimeTypes);

    // The position of the current track; asked for on every read of Position.
    std::function<int64_t()> PositionUs;

    // Runs before a property of the player is read, so that the owner can push
    // its current state first; a client that acts and then reads sees the result.
    std::function<void()> BeforeRead;

    // The methods clients call, each run after the reply has gone out.
    std::function<void()> OnRaise;
    std::function<void()> OnQuit;
    std::function<void()> OnPlay;
    std::function<void()> OnPause;
    std::function<void()> OnPlayPause;
    std::function<void()> OnStop;
    std::function<void()> OnNext;
    std::function<void()> OnPrevious;
    // Seek by `offsetUs` (negative: backwards) from the current position.
    std::function<void(int64_t offsetUs)> OnSeek;
    // Go to `positionUs` in the track named `trackId` (an object path).
    std::function<void(const QString& trackId, int64_t positionUs)> OnSetPosition;
    std::function<void(const QString& uri)> OnOpenUri;
    // A client set Volume; `volume` as the client sent it, not clamped.
    std::function<void(double volume)> OnSetVolume;

private:
    friend class MprisRootAdaptor;
    friend class MprisPlayerAdaptor;

    // Runs `run` from the event loop, after the current call has been answered.
    void Later(std::function<void()> run);
    void EmitPropertiesChanged(const QString& interfaceName, const QVariantMap& changed);

    QString playerName_;
    QString identity_;
    QString desktopEntry_;
    QStringList uriSchemes_;
    QStringList mimeTypes_;
    QString connectionName_;
    QString busName_;
    QObject* exported_ = nullptr;  // the object at /org/mpris/MediaPlayer2
    MprisPlayerAdaptor* player_ = nullptr;
    MprisState state_;
};
