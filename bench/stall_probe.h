// The longest time the GUI thread could not answer: the worst gap between
// two ticks of a 1 ms timer, since the probe started or was reset.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

class StallProbe {
public:
    StallProbe() {
        clock_.start();
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            if (last_ != 0) {
                longest_ = std::max(longest_, now - last_);
            }
            last_ = now;
        });
        timer_.start(1);
    }
    void reset() {
        last_ = 0;
        longest_ = 0;
    }
    double longest_ms() const { return static_cast<double>(longest_) / 1e6; }

private:
    QElapsedTimer clock_;
    QTimer timer_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};
