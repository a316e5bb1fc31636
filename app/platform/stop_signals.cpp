/*
 * Turns stop signals into a Qt signal by way of a socket pair: the handler writes the signal's
 * number as one byte, and a QSocketNotifier wakes take() on the other end, outside the handler.
 * The ends are file-wide because a plain handler gets no object.
 */
#include "platform/stop_signals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <iterator>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

// [0] written by the handler, [1] read on the GUI thread.
int pipe_ends[2] = {-1, -1};

// Only what is safe in a signal handler: one write of one byte.
void on_signal(int number) {
    // The interrupted code may be about to read errno, which write() can change.
    const int saved = errno;
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const ssize_t written = write(pipe_ends[0], &byte, 1);
    errno = saved;
}

} // namespace

StopSignals::StopSignals(QObject* parent) : QObject(parent) {
    // A second object finds the pair open and keeps notifier_ null, so its destructor touches
    // nothing.
    if (pipe_ends[0] >= 0 ||
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipe_ends) != 0) {
        return; // one at a time
    }
    notifier_ = new QSocketNotifier(pipe_ends[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &StopSignals::take);
    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kStopSignals); ++i) {
        sigaction(kStopSignals[i], &action, &previous_[i]);
    }
}

StopSignals::~StopSignals() {
    if (notifier_ == nullptr) {
        return;
    }
    // Handlers go back before the ends close, so none writes to a closed descriptor.
    for (size_t i = 0; i < std::size(kStopSignals); ++i) {
        sigaction(kStopSignals[i], &previous_[i], nullptr);
    }
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    pipe_ends[0] = pipe_ends[1] = -1;
}

void StopSignals::take() {
    char byte = 0;
    while (read(pipe_ends[1], &byte, 1) == 1) {
        emit requested(static_cast<unsigned char>(byte));
    }
}
