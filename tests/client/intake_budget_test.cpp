#include "session/intake_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace client;
using namespace std::chrono_literals;

TEST(IntakeBudget, ATicketHoldsItsBytesUntilItsLastCopyGoes) {
    auto budget = std::make_unique<IntakeBudget>(100);
    IntakeBudget::Ticket first = budget->take(30);
    IntakeBudget::Ticket copy = first; // the store's line and the front end's event
    IntakeBudget::Ticket other = budget->take(20);
    EXPECT_EQ(budget->held_bytes(), 50u);
    first.reset();
    EXPECT_EQ(budget->held_bytes(), 50u);
    copy.reset();
    EXPECT_EQ(budget->held_bytes(), 20u);
    budget.reset(); // an event may outlive the session that took its message
    other.reset();
}

TEST(IntakeBudget, RoomIsWhatIsHeldBelowTheLimit) {
    struct Case {
        std::vector<size_t> held;
        bool room;
    };
    const Case cases[] = {
        {{}, true}, {{99}, true}, {{100}, false}, {{60, 40}, false}, {{250}, false},
    };
    for (const Case& c : cases) {
        IntakeBudget budget(100);
        std::vector<IntakeBudget::Ticket> tickets;
        for (const size_t bytes : c.held) {
            tickets.push_back(budget.take(bytes));
        }
        EXPECT_EQ(budget.has_room(), c.room) << budget.held_bytes();
        tickets.clear();
        EXPECT_TRUE(budget.has_room());
    }
}

TEST(IntakeBudget, AWaitEndsWhenBytesAreReleasedOrTheBudgetCloses) {
    IntakeBudget budget(100);
    IntakeBudget::Ticket full = budget.take(100);
    EXPECT_FALSE(budget.wait_for_room(10ms)); // nobody releases: it gives up
    EXPECT_FALSE(budget.wait_for_room(60s));  // and the next does not wait again
    full.reset();                             // until room came back

    full = budget.take(100);
    auto released = std::async(std::launch::async, [&budget] { return budget.wait_for_room(60s); });
    full.reset();
    EXPECT_TRUE(released.get());

    full = budget.take(100);
    auto closed = std::async(std::launch::async, [&budget] { return budget.wait_for_room(60s); });
    budget.close();
    EXPECT_FALSE(closed.get());
    full.reset();
    EXPECT_FALSE(budget.has_room()); // closed until opened
    EXPECT_FALSE(budget.wait_for_room(60s));
    budget.open();
    EXPECT_TRUE(budget.has_room());
}

// Whoever found no room hears once, when half the budget is free again.
TEST(IntakeBudget, RoomComingBackIsToldOnceBelowHalf) {
    IntakeBudget budget(100);
    std::atomic<int> told{0};
    budget.on_room([&told] { ++told; });
    IntakeBudget::Ticket a = budget.take(40);
    IntakeBudget::Ticket b = budget.take(40);
    IntakeBudget::Ticket c = budget.take(30);
    c.reset();
    EXPECT_EQ(told, 0); // nobody asked
    c = budget.take(30);
    EXPECT_FALSE(budget.has_room());
    c.reset(); // 80 held: room, but not yet half
    EXPECT_EQ(told, 0);
    b.reset();
    EXPECT_EQ(told, 1);
    a.reset();
    EXPECT_EQ(told, 1);

    a = budget.take(100);
    EXPECT_FALSE(budget.wait_for_room(1ms));
    a.reset();
    EXPECT_EQ(told, 2);
}

// The end of a flood is told once everything that went through it is let
// go, and only after a budget's worth went through.
TEST(IntakeBudget, TheEndOfAFloodIsToldOnceNothingIsHeld) {
    IntakeBudget budget(100);
    std::atomic<int> told{0};
    budget.on_drained([&told] { ++told; });
    IntakeBudget::Ticket small = budget.take(30);
    small.reset();
    EXPECT_EQ(told, 0); // a trickle is no flood
    std::vector<IntakeBudget::Ticket> flood;
    for (int i = 0; i < 5; ++i) {
        flood.push_back(budget.take(20));
    }
    flood.pop_back();
    flood.pop_back();
    flood.pop_back(); // 100 passed, but some still held
    EXPECT_EQ(told, 0);
    flood.clear();
    EXPECT_EQ(told, 1);
}

} // namespace
