#include "platform/event_pump.h"

#include <QMetaObject>

#include <algorithm>
#include <mutex>

// A waking thread may race the pump's end: it posts only while the pump is
// there, and Qt drops what was posted to a pump that goes.
struct EventPump::Target {
    std::mutex lock;
    EventPump* pump;
};

EventPump::EventPump(client::EventStream& stream, Handler handler, QObject* parent)
    : QObject(parent), stream_(stream), handler_(std::move(handler)),
      target_(std::make_shared<Target>()) {
    target_->pump = this;
    frame_.setSingleShot(true);
    connect(&frame_, &QTimer::timeout, this, &EventPump::take);
    stream_.set_wake([target = target_] {
        std::lock_guard guard(target->lock);
        if (target->pump != nullptr) {
            QMetaObject::invokeMethod(target->pump, &EventPump::schedule, Qt::QueuedConnection);
        }
    });
    // Whatever waited before the pump existed.
    if (stream_.waiting() > 0) {
        QMetaObject::invokeMethod(this, &EventPump::schedule, Qt::QueuedConnection);
    }
}

EventPump::~EventPump() {
    stream_.set_wake({});
    std::lock_guard guard(target_->lock);
    target_->pump = nullptr;
}

void EventPump::schedule() {
    if (frame_.isActive()) {
        return;
    }
    // The next frame: at once when the last one is long past.
    const qint64 since = since_last_.isValid() ? since_last_.elapsed() : kFrame.count();
    frame_.start(static_cast<int>(std::max<qint64>(0, kFrame.count() - since)));
}

void EventPump::take() {
    since_last_.start();
    ++frames_;
    QElapsedTimer spent;
    spent.start();
    while (spent.elapsed() < kBudget.count()) {
        std::optional<client::SessionEvent> event = stream_.next();
        if (!event) {
            return; // empty: the stream wakes the pump again
        }
        handler_(*event);
    }
    // The budget is spent: the rest waits for the next frame.
    frame_.start(static_cast<int>(kFrame.count()));
}
