// The anchor for chat latency: a text written on one loopback connection,
// read by a relay thread and written on a second one to a reader thread,
// which signals the sender. Two hops and two thread hand-offs, as a chat
// text through the service takes, with nothing else on the way.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class LoopbackRelay {
public:
    // Texts of `size` bytes each.
    explicit LoopbackRelay(size_t size);
    ~LoopbackRelay();
    LoopbackRelay(const LoopbackRelay&) = delete;
    LoopbackRelay& operator=(const LoopbackRelay&) = delete;

    bool ready() const { return ready_; }
    // Writes one text and waits until the reader has all of it: the time
    // from the write to the reader's last byte, in microseconds; < 0 on failure.
    double one_trip();

private:
    void relay();
    void read();

    const std::string text_;
    int sender_ = -1;    // the sending end of the first hop
    int relay_in_ = -1;  // the relay's end of the first hop
    int relay_out_ = -1; // the relay's end of the second hop
    int reader_ = -1;    // the reading end of the second hop
    bool ready_ = false;
    std::mutex lock_;
    std::condition_variable arrived_;
    long arrivals_ = 0;
    std::chrono::steady_clock::time_point last_arrival_;
    std::thread relaying_;
    std::thread reading_;
};
