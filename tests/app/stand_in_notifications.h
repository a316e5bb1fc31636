// A session bus of a program's own (a real dbus-daemon, ended with the
// program) and a stand-in for the desktop's notification service on it
// that records what it is asked, for the tests and the bench of desktop
// notifications.
#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QVariantMap>

class PrivateSessionBus {
public:
    // Starts the daemon and makes it the session bus, before anything asks for one.
    bool start() {
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"),
                       QStringLiteral("--print-address=1")});
        if (!daemon_.waitForReadyRead(5000)) {
            return false;
        }
        const QByteArray address = daemon_.readLine().trimmed();
        if (address.isEmpty()) {
            return false;
        }
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        return QDBusConnection::sessionBus().isConnected();
    }
    ~PrivateSessionBus() {
        daemon_.terminate();
        daemon_.waitForFinished(3000);
    }

private:
    QProcess daemon_;
};

// The desktop's notification service as far as the client uses it.
class StandInNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        uint replaces;
        uint id; // the number it was answered with
        QString summary;
        QString body;
        QStringList actions;
        QString desktop_entry;
    };
    QList<Call> calls;
    QList<uint> closed;
    bool markup = true; // says "body-markup" among its capabilities

    void clear() {
        calls.clear();
        closed.clear();
    }

    bool register_on_bus() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        return bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                  QDBusConnection::ExportAllSlots |
                                      QDBusConnection::ExportAllSignals) &&
               bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    static void unregister_from_bus() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    }

public slots:
    QStringList GetCapabilities() {
        QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body")};
        if (markup) {
            capabilities << QStringLiteral("body-markup");
        }
        return capabilities;
    }
    uint Notify(const QString&, uint replaces_id, const QString&, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int) {
        const uint id = replaces_id != 0 ? replaces_id : next_id_++;
        calls.append({replaces_id, id, summary, body, actions,
                      hints.value(QStringLiteral("desktop-entry")).toString()});
        return id;
    }
    void CloseNotification(uint id) { closed.append(id); }

signals:
    void ActionInvoked(uint id, const QString& key);
    void NotificationClosed(uint id, uint reason);

private:
    uint next_id_ = 41;
};
