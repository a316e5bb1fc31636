// SIGTERM, SIGINT and SIGHUP as a Qt signal on the GUI thread: a desktop
// session told to stop (by the system's shutdown, a terminal's end or ^C)
// ends the normal way, logged out and its history written, instead of
// dying with lines still waiting. One at a time; the handlers it replaced
// come back when it goes.
#pragma once

#include <QObject>

#include <csignal>

class QSocketNotifier;

class StopSignals : public QObject {
    Q_OBJECT
public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

signals:
    void requested(int signal);

private:
    void take();

    QSocketNotifier* notifier_ = nullptr;
    struct sigaction previous_[3] = {};
};
