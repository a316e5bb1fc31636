// How much of the arriving messages may be on their way from the core to
// the history and the front end at once. Each message taken out of the core
// holds a ticket for its bytes until both the store has written its line and
// the front end is done with its event; a sender who writes faster than
// those two take the lines waits in the core (whose answer to the service
// waits too), so a flood is slowed down to the pace of the slowest, and
// nothing is dropped. Any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace client {

class IntakeBudget {
    struct State;

public:
    // Releases its bytes when the last copy goes (it may outlive the budget).
    using Ticket = std::shared_ptr<const void>;

    explicit IntakeBudget(size_t limit_bytes);
    ~IntakeBudget();
    IntakeBudget(const IntakeBudget&) = delete;
    IntakeBudget& operator=(const IntakeBudget&) = delete;

    // Always granted: the bytes count until the ticket goes.
    Ticket take(size_t bytes);
    // True when there is room; when there is none, on_room hears when it comes back.
    bool has_room() const;
    // Waits until there is room, for `longest` at the most, or until the
    // budget is closed; true when there is room. Once a wait has given up,
    // the next ones do not wait until room has come back: takers that are
    // stuck cost one wait, not one per message.
    bool wait_for_room(std::chrono::milliseconds longest);
    // Called (on the releasing thread, no lock of the budget held) when room
    // comes back after has_room or wait_for_room found none. Clearing it
    // waits for a call in flight.
    void on_room(std::function<void()> told);
    // Called (on the releasing thread, no lock of the budget held) when
    // nothing is held any more after at least the limit's worth went
    // through since the last call: the end of a flood.
    void on_drained(std::function<void()> told);
    // Waits end at once and find no room until the budget opens again.
    void close();
    void open();

    size_t held_bytes() const;
    size_t limit_bytes() const;

private:
    std::shared_ptr<State> state_;
};

} // namespace client
