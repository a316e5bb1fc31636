// What a screen reader is told without the focus moving: one event per
// announcement (a new message: its sender and its text, not its time).
// Qt from 6.8 has an announcement event; before it, this widget is a
// notification to assistive technology, named by the last announcement,
// that shows anew once per announcement. It takes no room and never the
// focus.
#pragma once

#include <QLabel>

class LiveRegion : public QLabel {
    Q_OBJECT
public:
    explicit LiveRegion(QWidget* parent);

    void say(const QString& text);
    QString last() const { return last_; }

    // A transcript entry as it is said: "sender: text", never its time.
    static QString spoken_line(const QString& sender, const QString& text);

signals:
    // Each announcement, as it is made.
    void said(const QString& text);

private:
    QString last_;
};
