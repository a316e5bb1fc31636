// Notifications through the desktop's notification service
// (org.freedesktop.Notifications on the session bus), when one runs: one
// notification per tag (the caller's: a conversation), replaced on update,
// with the actions "查看" and "忽略"; a few at most, the oldest making room.
// Without a service the caller shows its own bubble instead.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>

class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    static constexpr int kLifetimeMs = 20000;
    // However many conversations write at once, the desktop shows no more of ours.
    static constexpr size_t kMostShown = 5;

    explicit DesktopNotifications(QObject* parent = nullptr);

    // True when the session bus has a notification service.
    bool available() const;
    // True unless the service said it shows body text as it is (bodies are escaped then).
    bool reads_markup() const { return markup_; }
    // Shows the notification of `tag`, or replaces the one of it that is up.
    // Plain texts: the body is escaped where the service reads markup.
    void show_or_update(quint64 tag, const QString& title, const QString& body);
    void remove(quint64 tag);
    void remove_all();
    bool is_shown(quint64 tag) const;
    size_t shown() const;

signals:
    // On the notification of `tag`: "view" or "ignore" chosen, or the
    // notification itself clicked ("default").
    void action(quint64 tag, const QString& key);

private slots:
    void action_invoked(uint id, const QString& key);
    void closed(uint id, uint reason);

private:
    struct Entry {
        uint id = 0;          // the service's number, once it has answered
        bool waiting = false; // a Notify on its way
        bool wanted = true;   // false: to be closed once its number is known
        uint64_t order = 0;   // when it was first shown, to make room by age
        std::optional<std::pair<QString, QString>> next; // texts for when it has answered
    };
    void notify(quint64 tag, Entry& entry, const QString& title, const QString& body);
    void answered(quint64 tag, uint id);
    void make_room();
    void ask_capabilities();
    std::map<quint64, Entry>::iterator by_id(uint id);

    bool service_up_ = false;
    bool markup_ = true; // escaped until the service says it shows body text as it is
    uint64_t shown_so_far_ = 0;
    std::map<quint64, Entry> entries_;
};
