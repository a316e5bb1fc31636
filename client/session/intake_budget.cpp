#include "session/intake_budget.h"

namespace client {

struct IntakeBudget::State {
    explicit State(size_t limit) : limit(limit) {}

    bool room() const { return held < limit && !closed; }

    // Whoever found no room hears once half the limit is free again: a slow
    // taker is woken once per half a budget, not once per message.
    void release(size_t bytes) {
        bool tell = false;
        bool drained = false;
        {
            std::lock_guard guard(lock);
            held -= bytes;
            passed += bytes;
            if (wanted && held <= limit / 2) {
                wanted = false;
                stalled = false;
                tell = !closed;
            }
            if (held == 0 && passed >= limit) {
                passed = 0;
                drained = true;
            }
        }
        changed.notify_all();
        if (tell || drained) {
            std::shared_lock guard(told_lock);
            if (tell && told) {
                told();
            }
            if (drained && drained_told) {
                drained_told();
            }
        }
    }

    const size_t limit;
    mutable std::mutex lock; // the fields below
    std::condition_variable changed;
    size_t held = 0;
    size_t passed = 0;    // released since `drained_told` was last called
    bool wanted = false;  // someone found no room and waits to hear of it
    bool stalled = false; // a wait gave up: until room comes back, none waits again
    bool closed = false;
    std::shared_mutex told_lock; // held shared while `told` or `drained_told` runs
    std::function<void()> told;
    std::function<void()> drained_told;
};

IntakeBudget::IntakeBudget(size_t limit_bytes) : state_(std::make_shared<State>(limit_bytes)) {}

IntakeBudget::~IntakeBudget() {
    on_room({});
    on_drained({});
}

IntakeBudget::Ticket IntakeBudget::take(size_t bytes) {
    {
        std::lock_guard guard(state_->lock);
        state_->held += bytes;
    }
    std::shared_ptr<State> state = state_;
    return std::shared_ptr<const void>(new size_t(bytes), [state](const void* held) {
        const auto* bytes = static_cast<const size_t*>(held);
        state->release(*bytes);
        delete bytes;
    });
}

bool IntakeBudget::has_room() const {
    std::lock_guard guard(state_->lock);
    const bool room = state_->room();
    state_->wanted = state_->wanted || !room;
    return room;
}

bool IntakeBudget::wait_for_room(std::chrono::milliseconds longest) {
    std::unique_lock guard(state_->lock);
    const bool room =
        state_->room() || (!state_->stalled && state_->changed.wait_for(guard, longest, [this] {
            return state_->room() || state_->closed;
        }) && !state_->closed);
    state_->stalled = state_->stalled || (!room && !state_->closed);
    state_->wanted = state_->wanted || !room;
    return room;
}

void IntakeBudget::on_room(std::function<void()> told) {
    std::unique_lock guard(state_->told_lock);
    state_->told = std::move(told);
}

void IntakeBudget::on_drained(std::function<void()> told) {
    std::unique_lock guard(state_->told_lock);
    state_->drained_told = std::move(told);
}

void IntakeBudget::close() {
    {
        std::lock_guard guard(state_->lock);
        state_->closed = true;
        state_->wanted = false;
        state_->stalled = false;
    }
    state_->changed.notify_all();
}

void IntakeBudget::open() {
    std::lock_guard guard(state_->lock);
    state_->closed = false;
}

size_t IntakeBudget::held_bytes() const {
    std::lock_guard guard(state_->lock);
    return state_->held;
}

size_t IntakeBudget::limit_bytes() const {
    return state_->limit;
}

} // namespace client
