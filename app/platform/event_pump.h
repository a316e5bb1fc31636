// Brings the client layer's events to the GUI thread: taken at most once
// per frame, and no longer per frame than the budget allows, so a storm of
// presence changes costs one redraw per contact and never freezes the
// window. What the budget leaves waits for the next frame, in order.
#pragma once

#include "events/event_stream.h"
#include "platform/gui_mailbox.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

class EventPump : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kFrame{16};
    static constexpr std::chrono::milliseconds kBudget{10};

    using Handler = std::function<void(client::SessionEvent& event)>;

    // Installs itself as the stream's wake-up; the stream must outlive it.
    EventPump(client::EventStream& stream, Handler handler, QObject* parent = nullptr);
    ~EventPump() override;

    // Frames that took events so far.
    int frames() const { return frames_; }

    // Called after each frame that took events (batched work: one sort, one redraw).
    void set_frame_done(std::function<void()> done) { frame_done_ = std::move(done); }

private:
    void schedule();
    void take();

    client::EventStream& stream_;
    Handler handler_;
    std::function<void()> frame_done_;
    GuiMailbox mailbox_{this};
    QTimer frame_;
    QElapsedTimer since_last_;
    int frames_ = 0;
};
