// How long one request held the SIP-C thread: the longest run of a handler
// since the start (or the last reset), in microseconds. Everyone else on the
// service waits that long, so it is the figure an abuser tries to raise.
#pragma once

#include <chrono>

class HoldMeter {
public:
    using Clock = std::chrono::steady_clock;

    void note(Clock::duration held) {
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(held).count();
        if (us > longest_us_) {
            longest_us_ = us;
        }
    }
    long long longest_us() const { return longest_us_; }
    void reset() { longest_us_ = 0; }

private:
    long long longest_us_ = 0;
};
