// A client of the player's MPRIS service on a bus connection of its own, as a
// desktop widget would be. Calls wait for their reply while events go on (the
// service answers from the same thread), and the signals received are kept.
#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QObject>
#include <QVariantMap>
#include <vector>

#include "tests/testing.h"

class MprisClient : public QObject {
    Q_OBJECT

public:
    static inline const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
    static inline const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");
    static inline const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
    static inline const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

    // A client of the bus name `service`; `connection` names its bus connection.
    explicit MprisClient(QString service, const QString& connection = QStringLiteral("client"))
        : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connection)),
          service_(std::move(service)) {
        bus_.connect(service_, kPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                     SLOT(Changed(QString, QVariantMap, QStringList)));
        bus_.connect(service_, kPath, kPlayer, QStringLiteral("Seeked"), this,
                     SLOT(Seeked(qlonglong)));
        // A round trip to the bus, so that the subscriptions are in place.
        bus_.interface()->serviceOwner(service_);
    }

    QDBusConnection& bus() { return bus_; }

    // Places a call and returns at once.
    QDBusPendingCall Send(const QString& interfaceName, const QString& method,
                          const QVariantList& arguments = {}) {
        QDBusMessage message =
            QDBusMessage::createMethodCall(service_, kPath, interfaceName, method);
        message.setArguments(arguments);
        return bus_.asyncCall(message);
    }

    // The reply to `method` of `interfaceName` with `arguments`; an error
    // reply when none came within `ms`.
    QDBusMessage Call(const QString& interfaceName, const QString& method,
                      const QVariantList& arguments = {}, int ms = 5000) {
        QDBusMessage message =
            QDBusMessage::createMethodCall(service_, kPath, interfaceName, method);
        message.setArguments(arguments);
        const QDBusPendingCall pending = bus_.asyncCall(message, ms);
        WaitUntil([&] { return pending.isFinished(); }, ms + 1000);
        return pending.isFinished() ? pending.reply()
                                    : QDBusMessage::createError(QStringLiteral("test.Timeout"),
                                                                QStringLiteral("no reply"));
    }

    // A property's value; invalid when it could not be read.
    QVariant Get(const QString& interfaceName, const QString& property) {
        const QDBusMessage reply =
            Call(kProperties, QStringLiteral("Get"), {interfaceName, property});
        if (reply.type() != QDBusMessage::ReplyMessage) {
            return {};
        }
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }

    // Metadata as the client sees it: values keep their D-Bus types.
    QVariantMap Metadata() {
        QVariantMap metadata;
        Get(kPlayer, QStringLiteral("Metadata")).value<QDBusArgument>() >> metadata;
        return metadata;
    }

    // The PropertiesChanged of the player interface, and the Seeked positions.
    std::vector<QVariantMap> changes;
    std::vector<qlonglong> seeks;

public slots:
    void Changed(const QString& interfaceName, const QVariantMap& changed, const QStringList&) {
        if (interfaceName == kPlayer) {
            changes.push_back(changed);
        }
    }
    void Seeked(qlonglong position) { seeks.push_back(position); }

private:
    QDBusConnection bus_;
    QString service_;
};
