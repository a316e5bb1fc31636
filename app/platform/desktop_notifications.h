// Notifications through the desktop's notification service
// (org.freedesktop.Notifications on the session bus), when one runs: one
// notification at a time, replaced on update, with the actions "查看" and
// "忽略". Without a service the caller shows its own bubble instead.
#pragma once

#include <QObject>
#include <QString>

#include <optional>
#include <utility>

class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    static constexpr int kLifetimeMs = 20000;

    explicit DesktopNotifications(QObject* parent = nullptr);

    // True when the session bus has a notification service.
    bool available() const;
    // Shows the notification, or replaces the one that is up. Plain texts.
    bool show_or_update(const QString& title, const QString& body);
    void remove();
    bool is_shown() const { return shown_; }

signals:
    // "view" or "ignore" chosen, or the notification itself clicked ("default").
    void action(const QString& key);

private slots:
    void action_invoked(uint id, const QString& key);
    void closed(uint id, uint reason);

private:
    bool service_up_ = false;
    uint id_ = 0; // the service's number for the one shown
    bool shown_ = false;
    bool waiting_ = false; // a Notify on its way
    std::optional<std::pair<QString, QString>> next_;
};
