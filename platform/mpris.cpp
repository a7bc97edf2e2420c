/*
 * Publishes the player on the D-Bus session bus as an MPRIS media player through two adaptors
 * attached to one exported object; both read MprisService's private members through friendship.
 * Player property reads go through Current, which first lets the owner's BeforeRead push fresh
 * state. Method calls and property writes are queued with Later, so the D-Bus reply goes out
 * before the owner's callback runs. SetState and SetSupported compare new values with the stored
 * ones and send one PropertiesChanged naming only what changed. Nothing is sent before Register
 * succeeds: signals need the bus name, and Seeked needs the player adaptor.
 */
#include "platform/mpris.h"

#include <unistd.h>

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QTimer>
#include <utility>

namespace {

const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kRootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

// Any value other than Playing or Paused, Stopped included, is reported as "Stopped".
QString StatusText(MprisStatus status) {
    switch (status) {
        case MprisStatus::Playing:
            return QStringLiteral("Playing");
        case MprisStatus::Paused:
            return QStringLiteral("Paused");
        case MprisStatus::Stopped:
            break;
    }
    return QStringLiteral("Stopped");
}

// The metadata map: empty without a current track, and without the entries
// whose values are not known.
QVariantMap MetadataOf(const MprisTrack& track) {
    QVariantMap metadata;
    if (track.trackId.isEmpty()) {
        return metadata;
    }
    // The track id goes out as an object path rather than a string, the type MPRIS expects; artist
    // and genre go out as lists of one.
    metadata.insert(QStringLiteral("mpris:trackid"),
                    QVariant::fromValue(QDBusObjectPath(track.trackId)));
    if (track.lengthUs > 0) {
        metadata.insert(QStringLiteral("mpris:length"), static_cast<qlonglong>(track.lengthUs));
    }
    if (!track.title.isEmpty()) {
        metadata.insert(QStringLiteral("xesam:title"), track.title);
    }
    if (!track.artist.isEmpty()) {
        metadata.insert(QStringLiteral("xesam:artist"), QStringList{track.artist});
    }
    if (!track.album.isEmpty()) {
        metadata.insert(QStringLiteral("xesam:album"), track.album);
    }
    if (!track.url.isEmpty()) {
        metadata.insert(QStringLiteral("xesam:url"), track.url);
    }
    if (track.trackNumber > 0) {
        metadata.insert(QStringLiteral("xesam:trackNumber"), track.trackNumber);
    }
    if (!track.artUrl.isEmpty()) {
        metadata.insert(QStringLiteral("mpris:artUrl"), track.artUrl);
    }
    // A date of ISO 8601 that says the year only.
    if (!track.year.isEmpty()) {
        metadata.insert(QStringLiteral("xesam:contentCreated"), track.year);
    }
    if (!track.genre.isEmpty()) {
        metadata.insert(QStringLiteral("xesam:genre"), QStringList{track.genre});
    }
    return metadata;
}

}  // namespace

// org.mpris.MediaPlayer2: who the player is and what it can do as a program.
class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ CanQuit)
    Q_PROPERTY(bool CanRaise READ CanRaise)
    Q_PROPERTY(bool HasTrackList READ HasTrackList)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)

public:
    // Reads its properties straight from the service's fields; Raise and Quit are only queued, so
    // their callbacks run after the reply has been sent.
    MprisRootAdaptor(QObject* exported, MprisService& service)
        : QDBusAbstractAdaptor(exported), service_(service) {}

    bool CanQuit() const { return true; }
    bool CanRaise() const { return true; }
    bool HasTrackList() const { return false; }
    QString Identity() const { return service_.identity_; }
    QString DesktopEntry() const { return service_.desktopEntry_; }
    QStringList SupportedUriSchemes() const { return service_.uriSchemes_; }
    QStringList SupportedMimeTypes() const { return service_.mimeTypes_; }

public slots:
    void Raise() {
        service_.Later([&service = service_] {
            if (service.OnRaise) {
                service.OnRaise();
            }
        });
    }
    void Quit() {
        service_.Later([&service = service_] {
            if (service.OnQuit) {
                service.OnQuit();
            }
        });
    }

private:
    MprisService& service_;
};

// org.mpris.MediaPlayer2.Player: what plays and the controls.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(double Rate READ Rate WRITE SetRate)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(double MinimumRate READ Rate)
    Q_PROPERTY(double MaximumRate READ Rate)
    Q_PROPERTY(bool CanGoNext READ CanGoNext)
    Q_PROPERTY(bool CanGoPrevious READ CanGoPrevious)
    Q_PROPERTY(bool CanPlay READ CanPlay)
    Q_PROPERTY(bool CanPause READ CanPause)
    Q_PROPERTY(bool CanSeek READ CanSeek)
    Q_PROPERTY(bool CanControl READ CanControl)

public:
    MprisPlayerAdaptor(QObject* exported, MprisService& service)
        : QDBusAbstractAdaptor(exported), service_(service) {}

    QString PlaybackStatus() const { return StatusText(Current().status); }
    // The player plays at its own speed only; a rate written is ignored.
    double Rate() const { return 1.0; }
    void SetRate(double) {}
    QVariantMap Metadata() const { return MetadataOf(Current().track); }
    double Volume() const { return Current().volume; }
    // Only hands the value on; Volume keeps reporting the stored state until the owner pushes a
    // new one.
    void SetVolume(double volume) {
        service_.Later([&service = service_, volume] {
            if (service.OnSetVolume) {
                service.OnSetVolume(volume);
            }
        });
    }
    qlonglong Position() const {
        // Called only for its effect, so BeforeRead runs here as for every other property even
        // though the value comes from PositionUs, or is 0 without one.
        Current();
        return service_.PositionUs ? service_.PositionUs() : 0;
    }
    bool CanGoNext() const { return Current().canGoNext; }
    bool CanGoPrevious() const { return Current().canGoPrevious; }
    bool CanPlay() const { return Current().canPlay; }
    bool CanPause() const { return Current().canPause; }
    bool CanSeek() const { return Current().canSeek; }
    bool CanControl() const { return true; }

public slots:
    void Next() { Run(&MprisService::OnNext); }
    void Previous() { Run(&MprisService::OnPrevious); }
    void Pause() { Run(&MprisService::OnPause); }
    void PlayPause() { Run(&MprisService::OnPlayPause); }
    void Stop() { Run(&MprisService::OnStop); }
    void Play() { Run(&MprisService::OnPlay); }
    void Seek(qlonglong Offset) {
        service_.Later([&service = service_, Offset] {
            if (service.OnSeek) {
                service.OnSeek(Offset);
            }
        });
    }
    void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position) {
        // The path is copied out of the QDBusObjectPath so the queued call holds a plain string.
        service_.Later([&service = service_, trackId = TrackId.path(), Position] {
            if (service.OnSetPosition) {
                service.OnSetPosition(trackId, Position);
            }
        });
    }
    void OpenUri(const QString& Uri) {
        service_.Later([&service = service_, Uri] {
            if (service.OnOpenUri) {
                service.OnOpenUri(Uri);
            }
        });
    }

signals:
    void Seeked(qlonglong Position);

private:
    // Every player property read goes through here, so BeforeRead runs once per property read.
    const MprisState& Current() const {
        if (service_.BeforeRead) {
            service_.BeforeRead();
        }
        return service_.state_;
    }

    // Takes a pointer to one of the service's std::function members so the no-argument methods
    // share this body; the member is read when the queued call runs, not now, so a callback set in
    // between is the one used.
    void Run(std::function<void()> MprisService::*callback) {
        service_.Later([&service = service_, callback] {
            if (service.*callback) {
                (service.*callback)();
            }
        });
    }

    MprisService& service_;
};

MprisService::MprisService(QString playerName, QString identity, QString desktopEntry,
                           QObject* parent)
    : QObject(parent),
      playerName_(std::move(playerName)),
      identity_(std::move(identity)),
      desktopEntry_(std::move(desktopEntry)) {}

MprisService::~MprisService() {
    // Never registered, or registration failed: nothing is held.
    if (connectionName_.isEmpty()) {
        return;
    }
    QDBusConnection bus(connectionName_);
    if (!busName_.isEmpty()) {
        // Released at once, so that a player started next can take the name.
        bus.interface()->unregisterService(busName_);
    }
    bus.unregisterObject(kObjectPath);
    QDBusConnection::disconnectFromBus(connectionName_);
}

bool MprisService::Register() {
    // A successful earlier call left the connection open, so a repeat only reports the result; a
    // failed call cleared the name, so the attempt is made again.
    if (!connectionName_.isEmpty()) {
        return !busName_.isEmpty();
    }
    // Each attempt gets its own connection name, such as mpris-foo-1 and then mpris-foo-2, so no
    // attempt picks up a connection of the same name.
    static int connections = 0;
    connectionName_ = QStringLiteral("mpris-%1-%2").arg(playerName_).arg(++connections);
    QDBusConnection bus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_);
    if (bus.isConnected() && bus.interface() != nullptr) {
        // The adaptors are children of exported_, so deleting it below removes them too; player_
        // is kept only to emit Seeked.
        exported_ = new QObject(this);
        new MprisRootAdaptor(exported_, *this);
        player_ = new MprisPlayerAdaptor(exported_, *this);
        if (bus.registerObject(kObjectPath, exported_, QDBusConnection::ExportAdaptors)) {
            const QString name = QStringLiteral("org.mpris.MediaPlayer2.") + playerName_;
            for (const QString& candidate :
                 {name, name + QStringLiteral(".instance") + QString::number(::getpid())}) {
                // DontQueueService makes the request fail at once when the name is taken instead
                // of waiting in line, and DontAllowReplacement keeps another process from taking
                // it later; the per-process name is tried second.
                const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
                    bus.interface()->registerService(
                        candidate, QDBusConnectionInterface::DontQueueService,
                        QDBusConnectionInterface::DontAllowReplacement);
                if (reply.isValid() &&
                    reply.value() == QDBusConnectionInterface::ServiceRegistered) {
                    busName_ = candidate;
                    return true;
                }
            }
            // Neither name was had: the object is taken off the bus before it is deleted.
            bus.unregisterObject(kObjectPath);
        }
        delete exported_;
        exported_ = nullptr;
        player_ = nullptr;
    }
    // Every failure path ends here, leaving connectionName_ empty so that Register can be called
    // again.
    QDBusConnection::disconnectFromBus(connectionName_);
    connectionName_.clear();
    return false;
}

void MprisService::SetState(const MprisState& state) {
    QVariantMap changed;
    // Each property is compared with the old state before state_ is replaced; Position is not
    // among them, since clients read it on demand and jumps go through Seeked.
    if (state.status != state_.status) {
        changed.insert(QStringLiteral("PlaybackStatus"), StatusText(state.status));
    }
    if (state.track != state_.track) {
        // A change in any track field resends the whole metadata map.
        changed.insert(QStringLiteral("Metadata"), MetadataOf(state.track));
    }
    if (state.volume != state_.volume) {
        changed.insert(QStringLiteral("Volume"), state.volume);
    }
    // The flags are walked through pointers to members, each paired with its MPRIS property name.
    const std::pair<const char*, bool MprisState::*> flags[] = {
        {"CanGoNext", &MprisState::canGoNext},
        {"CanGoPrevious", &MprisState::canGoPrevious},
        {"CanPlay", &MprisState::canPlay},
        {"CanPause", &MprisState::canPause},
        {"CanSeek", &MprisState::canSeek}};
    for (const auto& [name, flag] : flags) {
        if (state.*flag != state_.*flag) {
            changed.insert(QString::fromLatin1(name), state.*flag);
        }
    }
    // Stored whether or not anything is sent; EmitPropertiesChanged stays silent without a bus
    // name.
    state_ = state;
    if (!changed.isEmpty()) {
        EmitPropertiesChanged(kPlayerInterface, changed);
    }
}

void MprisService::EmitSeeked(int64_t positionUs) {
    // player_ is null until Register succeeds, so a seek reported before then is dropped.
    if (player_ != nullptr) {
        emit player_->Seeked(static_cast<qlonglong>(positionUs));
    }
}

void MprisService::SetSupported(QStringList uriSchemes, QStringList mimeTypes) {
    QVariantMap changed;
    if (uriSchemes != uriSchemes_) {
        changed.insert(QStringLiteral("SupportedUriSchemes"), uriSchemes);
    }
    if (mimeTypes != mimeTypes_) {
        changed.insert(QStringLiteral("SupportedMimeTypes"), mimeTypes);
    }
    uriSchemes_ = std::move(uriSchemes);
    mimeTypes_ = std::move(mimeTypes);
    if (!changed.isEmpty()) {
        EmitPropertiesChanged(kRootInterface, changed);
    }
}

void MprisService::Later(std::function<void()> run) {
    // A zero-delay single shot with the service as context runs on a later pass of the event loop,
    // after the D-Bus reply is sent, and is dropped if the service is destroyed first.
    QTimer::singleShot(0, this, std::move(run));
}

void MprisService::EmitPropertiesChanged(const QString& interfaceName, const QVariantMap& changed) {
    // Silent until Register has taken a bus name.
    if (busName_.isEmpty()) {
        return;
    }
    QDBusMessage signal =
        QDBusMessage::createSignal(kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("PropertiesChanged"));
    // The arguments of PropertiesChanged: the interface, the changed values, and an empty list of
    // properties invalidated without values.
    signal << interfaceName << changed << QStringList();
    QDBusConnection(connectionName_).send(signal);
}

#include "mpris.moc"
