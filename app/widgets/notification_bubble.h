// The notification bubble: a small frameless window at the corner of the
// screen with a title, an HTML body and two soft keys, shown for a while
// (20 s unless told) and then hidden by itself. One bubble at a time: showing
// it again while it is up updates its title and body.
#pragma once

#include <QWidget>

class QLabel;
class QTimer;
class SoftKeyBar;

class NotificationBubble : public QWidget {
    Q_OBJECT
public:
    enum Command { kView = 32862, kIgnore = 32861 };
    static constexpr int kActivated = -1005; // the body itself was clicked

    explicit NotificationBubble(int lifetime_ms = 20000);

    // Shows the bubble, or updates the one that is up; the title is plain text.
    void show_or_update(const QString& title, const QString& html_body);
    // Hides it; nothing when none is up.
    void remove();
    bool is_shown() const { return isVisible(); }
    QString title() const;
    QString body() const;

signals:
    // kView, kIgnore or kActivated.
    void command(int id);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void place_at_corner();

    QLabel* title_;
    QLabel* body_;
    QTimer* lifetime_;
};
