/*
 * Shows one desktop notification per tag through the session bus's notification service. Notify is
 * sent without waiting, and answered() later stores the number the service gave, which updates and
 * closing need. Until then the entry is waiting: a newer text is parked in next, a removal only
 * clears wanted, and answered() acts on either. The service's own signals carry that number, and
 * by_id() leads from it back to the tag.
 */
#include "platform/desktop_notifications.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QVariantMap>

#include <vector>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

QDBusMessage method(const char* name) {
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, QLatin1String(name));
}

void close_notification(uint id) {
    // 0 stands for no notification, as after a failed Notify, so there is nothing to close.
    if (id != 0) {
        QDBusMessage call = method("CloseNotification");
        call << id;
        QDBusConnection::sessionBus().call(call, QDBus::NoBlock);
    }
}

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
                    // An empty new owner means the service has left the bus.
                    service_up_ = !owner.isEmpty();
                    if (service_up_) {
                        ask_capabilities(); // another service, perhaps other rules
                    }
                });
        // These slots are looked up by name and signature at run time. Changing their parameters
        // would still compile, but the signals would no longer arrive.
        bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                    SLOT(action_invoked(uint, QString)));
        bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                    SLOT(closed(uint, uint)));
        if (service_up_) {
            ask_capabilities();
        }
    }
}

void DesktopNotifications::ask_capabilities() {
    // A service that shows body text as it is would show our escapes too;
    // one that reads markup would read a name's "<b>" as markup.
    auto* watcher = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(method("GetCapabilities")), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<QStringList> reply = *watcher;
        // An error reply leaves markup_ as it was.
        if (reply.isValid()) {
            markup_ = reply.value().contains(QStringLiteral("body-markup"));
        }
    });
}

bool DesktopNotifications::available() const {
    return service_up_;
}

void DesktopNotifications::show_or_update(quint64 tag, const QString& title, const QString& body) {
    auto [at, fresh] = entries_.try_emplace(tag);
    Entry& entry = at->second;
    // An update keeps the entry's place in age. Only a new tag, or one removed while its answer
    // was still due, counts as newly shown and gets the next order number.
    if (fresh || !entry.wanted) {
        entry.order = ++shown_so_far_;
        entry.wanted = true;
    }
    if (entry.waiting) {
        // The number of the one on its way is not known yet: this replaces it once it is.
        entry.next = {title, body};
        return;
    }
    notify(tag, entry, title, body);
    make_room();
}

void DesktopNotifications::notify(quint64 tag, Entry& entry, const QString& title,
                                  const QString& body) {
    // The entry's number is passed as the one to replace: 0 asks for a new notification, any other
    // value updates that one in place.
    QDBusMessage call = method("Notify");
    // Pairs of key and label; the key is what comes back in ActionInvoked.
    const QStringList actions{QStringLiteral("default"), tr("查看"),
                              QStringLiteral("view"),    tr("查看"),
                              QStringLiteral("ignore"),  tr("忽略")};
    QVariantMap hints;
    // The launcher's name (its file without ".desktop"), as the desktop knows it.
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("org.libpellio.pellio"));
    hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));
    // The summary is plain text to every service; the body only to some.
    call << QStringLiteral("LibPellio") << entry.id << QStringLiteral("pellio") << title
         << (markup_ ? body.toHtmlEscaped() : body) << actions << hints << kLifetimeMs;
    entry.waiting = true;
    // Never waited for on the GUI thread: the number comes back later.
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, tag] {
        watcher->deleteLater();
        const QDBusPendingReply<uint> reply = *watcher;
        // A failed call is reported as number 0, so the entry does not stay waiting for ever.
        answered(tag, reply.isValid() ? reply.value() : 0);
    });
}

void DesktopNotifications::answered(quint64 tag, uint id) {
    const auto at = entries_.find(tag);
    if (at == entries_.end()) {
        return;
    }
    Entry& entry = at->second;
    entry.waiting = false;
    entry.id = id;
    // A tag removed and then shown again before the answer has wanted set once more and a text in
    // next, so it is updated below and not closed.
    if (!entry.wanted) {
        close_notification(id); // removed while it was on its way
        entries_.erase(at);
    } else if (entry.next) {
        // Only the latest text is kept. If A, B and C come quickly, A is sent, C overwrites B in
        // next, and C then goes out under A's number. next is emptied first so that the following
        // answer does not send C again.
        const auto [title, body] = *std::exchange(entry.next, std::nullopt);
        notify(tag, entry, title, body);
    } else if (id == 0) {
        entries_.erase(at); // the service refused it: nothing is up
    }
}

void DesktopNotifications::make_room() {
    // remove() either erases the oldest entry or clears its wanted, so shown() falls by one each
    // turn and the loop ends. With orders 3, 7 and 5, the entry with 3 goes first.
    while (shown() > kMostShown) {
        auto oldest = entries_.end();
        for (auto at = entries_.begin(); at != entries_.end(); ++at) {
            if (at->second.wanted &&
                (oldest == entries_.end() || at->second.order < oldest->second.order)) {
                oldest = at;
            }
        }
        remove(oldest->first);
    }
}

void DesktopNotifications::remove(quint64 tag) {
    const auto at = entries_.find(tag);
    if (at == entries_.end()) {
        return;
    }
    Entry& entry = at->second;
    entry.next.reset();
    if (entry.waiting) {
        // The entry has to stay until the answer: without it answered() would not learn which
        // notification to close.
        entry.wanted = false; // closed once its number is known
        return;
    }
    close_notification(entry.id);
    entries_.erase(at);
}

void DesktopNotifications::remove_all() {
    // The tags are copied first because remove() erases from entries_, which would invalidate the
    // iterator of a loop over the map itself.
    std::vector<quint64> tags;
    for (const auto& [tag, entry] : entries_) {
        tags.push_back(tag);
    }
    for (const quint64 tag : tags) {
        remove(tag);
    }
}

bool DesktopNotifications::is_shown(quint64 tag) const {
    const auto at = entries_.find(tag);
    return at != entries_.end() && at->second.wanted;
}

size_t DesktopNotifications::shown() const {
    size_t count = 0;
    for (const auto& [tag, entry] : entries_) {
        count += entry.wanted ? 1 : 0;
    }
    return count;
}

std::map<quint64, DesktopNotifications::Entry>::iterator DesktopNotifications::by_id(uint id) {
    auto at = entries_.begin();
    // Entries without a number yet hold 0, so a search for 0 must match none of them.
    while (at != entries_.end() && (id == 0 || at->second.id != id)) {
        ++at;
    }
    return at;
}

void DesktopNotifications::action_invoked(uint id, const QString& key) {
    const auto at = by_id(id);
    // A click on a notification whose removal is pending is ignored.
    if (at != entries_.end() && at->second.wanted) {
        emit action(at->first, key);
    }
}

void DesktopNotifications::closed(uint id, uint) {
    const auto at = by_id(id);
    if (at == entries_.end()) {
        return;
    }
    // While an update is on its way the entry must survive, or answered() would drop the new
    // number and the notification could no longer be updated or closed.
    if (at->second.waiting) {
        at->second.id = 0; // the update on its way makes a new one
    } else {
        entries_.erase(at);
    }
}
