#include "platform/event_pump.h"

#include <QMetaObject>

#include <algorithm>

EventPump::EventPump(client::EventStream& stream, Handler handler, QObject* parent)
    : QObject(parent), stream_(stream), handler_(std::move(handler)) {
    frame_.setSingleShot(true);
    connect(&frame_, &QTimer::timeout, this, &EventPump::take);
    // A waking thread may race the pump's end: the mailbox drops what comes late.
    stream_.set_wake([post = mailbox_.poster(), this] { post([this] { schedule(); }); });
    // Whatever waited before the pump existed.
    if (stream_.waiting() > 0) {
        QMetaObject::invokeMethod(this, &EventPump::schedule, Qt::QueuedConnection);
    }
}

EventPump::~EventPump() {
    stream_.set_wake({});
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
    bool emptied = false; // then the stream wakes the pump again
    while (!emptied && spent.elapsed() < kBudget.count()) {
        std::optional<client::SessionEvent> event = stream_.next();
        emptied = !event;
        if (event) {
            handler_(*event);
        }
    }
    if (frame_done_) {
        frame_done_();
    }
    if (!emptied) {
        // The budget is spent: the rest waits for the next frame.
        frame_.start(static_cast<int>(kFrame.count()));
    }
}
