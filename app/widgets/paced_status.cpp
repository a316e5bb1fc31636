#include "widgets/paced_status.h"

#include <utility>

namespace {

// A login road has fewer steps than this; more would only be a runaway.
constexpr int kMostWaiting = 32;

} // namespace

PacedStatus::PacedStatus(std::function<void(const QString&)> show, QObject* parent)
    : QObject(parent), show_(std::move(show)) {
    hold_.setSingleShot(true);
    hold_.setTimerType(Qt::PreciseTimer); // a coarse timer may end the while early
    connect(&hold_, &QTimer::timeout, this, [this] { flush(); });
}

void PacedStatus::show(const QString& text) {
    if (!hold_.isActive()) {
        show_(text);
        return;
    }
    if (waiting_.size() >= kMostWaiting) {
        waiting_.removeFirst(); // the oldest would be gone from the screen at once anyway
    }
    waiting_ << text;
}

void PacedStatus::show_held(const QString& text, std::chrono::milliseconds at_least) {
    if (hold_.isActive()) {
        show(text);
        return;
    }
    show_(text);
    hold_.start(at_least);
}

void PacedStatus::flush() {
    hold_.stop();
    const QStringList texts = std::exchange(waiting_, {});
    for (const QString& text : texts) {
        show_(text);
    }
}
