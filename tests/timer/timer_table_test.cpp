#include "timer/timer_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace pellio;

namespace {

// Records the tick at which a handler ran and answers with a fixed result.
struct Probe {
    TimerTable* table = nullptr;
    int result = 1;
    std::vector<int64_t> fired;
};

int record(void* data) {
    auto* probe = static_cast<Probe*>(data);
    probe->fired.push_back(probe->table->ticks());
    return probe->result;
}

TEST(TimerTable, FiresOnThePthTickAndOneShotIsRemoved) {
    TimerTable table;
    Probe probe{&table, 0, {}};
    ASSERT_TRUE(table.add(5, 6, 4, record, &probe));
    ASSERT_TRUE(table.add(7, 8, 1000, nullptr, nullptr));
    for (int tick = 1; tick <= 3; ++tick) {
        table.run_ticks(1);
        EXPECT_TRUE(probe.fired.empty()) << tick;
    }
    table.run_ticks(1);
    EXPECT_EQ(probe.fired, (std::vector<int64_t>{4}));
    EXPECT_EQ(table.count(), 1);
    table.run_ticks(10);
    EXPECT_EQ(probe.fired.size(), 1u);
}

TEST(TimerTable, PeriodicTimerFiresEveryPeriodCountedOneByOneOrInBulk) {
    for (const int64_t step : {int64_t{1}, int64_t{7}, int64_t{300}}) {
        TimerTable table;
        Probe probe{&table, 1, {}};
        ASSERT_TRUE(table.add(1, 1, 100, record, &probe));
        for (int64_t run = 0; run < 300; run += step) {
            table.run_ticks(std::min(step, 300 - run));
        }
        EXPECT_EQ(probe.fired, (std::vector<int64_t>{100, 200, 300})) << step;
        EXPECT_EQ(table.ticks(), 300);
        EXPECT_EQ(table.ticks_until_due(), 100);
    }
}

TEST(TimerTable, PairsAreUniqueAndTheTableHolds128) {
    TimerTable table;
    ASSERT_TRUE(table.add(1, 1, 10, nullptr, nullptr));
    EXPECT_FALSE(table.add(1, 1, 20, nullptr, nullptr));
    EXPECT_TRUE(table.add(1, 2, 20, nullptr, nullptr));
    for (int i = 2; i < TimerTable::kSlots; ++i) {
        ASSERT_TRUE(table.add(2, i, 10, nullptr, nullptr)) << i;
    }
    EXPECT_EQ(table.count(), 128);
    EXPECT_FALSE(table.add(3, 3, 10, nullptr, nullptr));
    table.clear();
    EXPECT_EQ(table.count(), 0);
    for (int i = 0; i < TimerTable::kSlots; ++i) {
        ASSERT_TRUE(table.add(4, i, 10, nullptr, nullptr)) << i;
    }
}

TEST(TimerTable, RemovalMovesTheLastTimerIntoTheFreedSlot) {
    TimerTable table;
    table.add(1, 1, 10, nullptr, nullptr);
    table.add(1, 2, 10, nullptr, nullptr);
    table.add(1, 3, 10, nullptr, nullptr);
    table.remove(1, 1);
    table.remove(9, 9);
    ASSERT_EQ(table.count(), 2);
    Timer first{};
    ASSERT_TRUE(table.timer_at(0, &first));
    EXPECT_EQ(first.second_key, 3);
    Timer second{};
    ASSERT_TRUE(table.timer_at(1, &second));
    EXPECT_EQ(second.second_key, 2);
}

TEST(TimerTable, MinusOneLeavesHandlerAndDataEmpty) {
    TimerTable table;
    ASSERT_TRUE(table.add(1, 1, 2, kNoTimerHandler, kNoTimerData));
    Timer timer{};
    ASSERT_TRUE(table.timer_at(0, &timer));
    EXPECT_EQ(timer.handler, nullptr);
    EXPECT_EQ(timer.user_data, nullptr);
    table.run_ticks(10); // an empty handler fires as nothing, and the timer stays
    EXPECT_EQ(table.count(), 1);
}

// Handlers that change the table while it ticks.
struct Juggler {
    TimerTable* table;
    int runs = 0;
};

int remove_self_and_add_other(void* data) {
    auto* juggler = static_cast<Juggler*>(data);
    ++juggler->runs;
    juggler->table->remove(1, 1);                   // frees the running timer
    juggler->table->add(2, 2, 1, nullptr, nullptr); // re-entrant add
    return 0;                                       // and asks to be removed again
}

TEST(TimerTable, HandlersMayRemoveThemselvesAndAddTimers) {
    TimerTable table;
    Juggler juggler{&table};
    ASSERT_TRUE(table.add(1, 1, 1, remove_self_and_add_other, &juggler));
    table.add(3, 3, 50, nullptr, nullptr);
    table.run_ticks(5);
    EXPECT_EQ(juggler.runs, 1);
    EXPECT_EQ(table.count(), 2);
    Timer timer{};
    ASSERT_TRUE(table.timer_at(0, &timer));
    EXPECT_EQ(timer.first_key, 3); // the last timer moved into the freed slot
}

} // namespace
