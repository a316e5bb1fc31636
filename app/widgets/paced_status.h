// A status line whose texts come faster than a user can read them: a text
// may ask to stay at least a while; what comes meanwhile waits, in order,
// and shows when that while is over (or at once when the attempt ends).
// The work behind the texts never waits for them.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>

class PacedStatus : public QObject {
public:
    // `show` puts a text on screen (the label, and whoever follows it).
    explicit PacedStatus(std::function<void(const QString&)> show, QObject* parent = nullptr);

    // Shows `text` now, or after the texts waiting before it.
    void show(const QString& text);
    // As show(); the next text waits until `text` has been up for `at_least`
    // (during another hold it only waits its turn).
    void show_held(const QString& text, std::chrono::milliseconds at_least);
    // Shows every waiting text now and ends the hold.
    void flush();
    bool holding() const { return hold_.isActive(); }

private:
    std::function<void(const QString&)> show_;
    QTimer hold_;
    QStringList waiting_;
};
