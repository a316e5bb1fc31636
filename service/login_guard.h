// Wrong passwords slow down. Every wrong answer for a user (on any
// connection) makes the next answer for that user wait longer; many wrong
// answers for one user in a short time refuse that user for a while, short
// enough that an attacker cannot keep the real user out for long; and a
// connection that keeps guessing is closed. Only people the directory knows
// are counted, so the table cannot grow without bound. One guard serves
// both ways in, SIP-C registration and the HTTPS sign-in (its own threads),
// so each call takes the guard's lock.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

class LoginGuard {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kFailuresBeforeLockout = 10; // for one user, within kWindow
    static constexpr int kConnectionFailuresBeforeClose = 5;
    static constexpr std::chrono::minutes kWindow{5};
    static constexpr std::chrono::milliseconds kMaxDelay{3000};

    // The first wrong answer waits `first_delay`, each later one twice as long.
    LoginGuard(std::chrono::milliseconds first_delay, std::chrono::seconds lockout)
        : first_delay_(first_delay), lockout_(lockout) {}

    // True while the user is refused whatever the answer.
    bool locked(const std::string& uid, Clock::time_point now) const;
    // A wrong answer: how long to wait before saying so.
    std::chrono::milliseconds failed(const std::string& uid, int connection_failures,
                                     Clock::time_point now);
    void succeeded(const std::string& uid);

private:
    struct Record {
        Clock::time_point first;
        int failures = 0;
        Clock::time_point locked_until;
    };
    std::chrono::milliseconds delay_after(int failures) const;

    std::chrono::milliseconds first_delay_;
    std::chrono::seconds lockout_;
    mutable std::mutex lock_;
    std::map<std::string, Record> users_;
};
