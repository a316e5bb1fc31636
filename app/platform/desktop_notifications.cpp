#include "platform/desktop_notifications.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QVariantMap>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
} // namespace

DesktopNotifications::DesktopNotifications(QObject* parent) : QObject(parent) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // Asked once; afterwards the bus tells when the service comes and goes.
        service_up_ =
            bus.interface() != nullptr && bus.interface()->isServiceRegistered(kService).value();
        auto* watcher =
            new QDBusServiceWatcher(kService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString&, const QString&, const QString& owner) {
                    service_up_ = !owner.isEmpty();
                });
        bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                    SLOT(action_invoked(uint, QString)));
        bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                    SLOT(closed(uint, uint)));
    }
}

bool DesktopNotifications::available() const {
    return service_up_;
}

bool DesktopNotifications::show_or_update(const QString& title, const QString& body) {
    shown_ = true;
    if (waiting_) {
        // The id of the one on its way is not known yet: this replaces it once it is.
        next_ = {title, body};
        return true;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    const QStringList actions{QStringLiteral("default"), tr("查看"),
                              QStringLiteral("view"),    tr("查看"),
                              QStringLiteral("ignore"),  tr("忽略")};
    QVariantMap hints;
    // The launcher's name (its file without ".desktop"), as the desktop knows it.
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("org.libpellio.pellio"));
    hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));
    call << QStringLiteral("LibPellio") << id_ << QStringLiteral("pellio") << title << body
         << actions << hints << kLifetimeMs;
    waiting_ = true;
    // Never waited for on the GUI thread: the id comes back later.
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        waiting_ = false;
        const QDBusPendingReply<uint> reply = *watcher;
        id_ = reply.isValid() ? reply.value() : 0;
        if (!shown_) {
            remove(); // removed while it was on its way
        } else if (next_) {
            const auto [title, body] = *std::exchange(next_, std::nullopt);
            show_or_update(title, body);
        }
    });
    return true;
}

void DesktopNotifications::remove() {
    shown_ = false;
    next_.reset();
    if (id_ == 0) {
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                       QStringLiteral("CloseNotification"));
    call << id_;
    QDBusConnection::sessionBus().call(call, QDBus::NoBlock);
    id_ = 0;
}

void DesktopNotifications::action_invoked(uint id, const QString& key) {
    if (id != 0 && id == id_) {
        emit action(key);
    }
}

void DesktopNotifications::closed(uint id, uint) {
    if (id == id_) {
        id_ = 0;
        shown_ = false;
    }
}
