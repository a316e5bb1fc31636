#include "timer/timer_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace pellio;

namespace {

TimerKey key(int64_t id) {
    return {TimerKind::Test, id};
}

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
    ASSERT_TRUE(table.add(key(5), 4, record, &probe));
    ASSERT_TRUE(table.add(key(7), 1000, nullptr, nullptr));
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

// Runs shorter than the period keep its beat; a longer run (the thread held
// up) fires the timer once, and it counts on from the run's end.
TEST(TimerTable, PeriodicTimerKeepsItsBeatAndALateRunFiresItOnce) {
    struct Case {
        int64_t step;
        std::vector<int64_t> fired;
        int64_t until_due;
    };
    for (const Case& c :
         {Case{1, {100, 200, 300}, 100}, Case{7, {100, 200, 300}, 100}, Case{150, {100, 200}, 100},
          Case{300, {100}, 100}, Case{299, {100}, 99}}) {
        TimerTable table;
        Probe probe{&table, 1, {}};
        ASSERT_TRUE(table.add(key(1), 100, record, &probe));
        for (int64_t run = 0; run < 300; run += c.step) {
            table.run_ticks(std::min(c.step, 300 - run));
        }
        EXPECT_EQ(probe.fired, c.fired) << c.step;
        EXPECT_EQ(table.ticks(), 300);
        EXPECT_EQ(table.ticks_until_due(), c.until_due) << c.step;
    }
    // A period-10 timer and a run of 100 ticks: once.
    TimerTable table;
    Probe probe{&table, 1, {}};
    ASSERT_TRUE(table.add(key(1), 10, record, &probe));
    table.run_ticks(100);
    EXPECT_EQ(probe.fired, (std::vector<int64_t>{10}));
    EXPECT_EQ(table.ticks_until_due(), 10);
}

// The caller's clock may be ahead of the table's (ticks that passed while
// the thread slept): the period counts from the caller's tick, so a timer
// never spends the quiet spell before it was added.
TEST(TimerTable, APeriodCountsFromTheTickTheTimerWasAddedAt) {
    TimerTable table;
    table.run_ticks(10);
    Probe probe{&table, 1, {}};
    ASSERT_TRUE(table.add(key(1), 300, record, &probe, 5000)); // 4,990 ticks not yet run
    table.run_ticks(4990 + 299);
    EXPECT_TRUE(probe.fired.empty());
    table.run_ticks(1);
    EXPECT_EQ(probe.fired, (std::vector<int64_t>{5300}));
    table.run_ticks(300);
    table.run_ticks(300);
    EXPECT_EQ(probe.fired, (std::vector<int64_t>{5300, 5600, 5900}));
    EXPECT_EQ(table.ticks_until_due(), 300);
    // A tick from the past counts as the table's own.
    ASSERT_TRUE(table.add(key(2), 5, nullptr, nullptr, 0));
    EXPECT_EQ(table.ticks_until_due(), 5);
}

TEST(TimerTable, KeysAreUniqueAndTheTableGrowsToItsLimit) {
    TimerTable table;
    ASSERT_TRUE(table.add(key(1), 10, nullptr, nullptr));
    EXPECT_FALSE(table.add(key(1), 20, nullptr, nullptr));
    EXPECT_TRUE(table.add({TimerKind::SendTimeout, 1}, 20, nullptr, nullptr)); // another kind
    for (int i = 2; i < TimerTable::kMaxTimers; ++i) {
        ASSERT_TRUE(table.add(key(i), 10 + i % 7, nullptr, nullptr)) << i;
    }
    EXPECT_EQ(table.count(), TimerTable::kMaxTimers);
    EXPECT_FALSE(table.add(key(-1), 10, nullptr, nullptr));
    table.remove(key(5));
    EXPECT_TRUE(table.add(key(-1), 10, nullptr, nullptr));
    table.clear();
    EXPECT_EQ(table.count(), 0);
    EXPECT_EQ(table.ticks_until_due(), TimerTable::kNeverDue);
}

// Many timers due on the same tick all fire on it, whatever the handlers
// remove: none is skipped to a later tick.
struct Crowd {
    TimerTable* table;
    std::vector<std::pair<int64_t, int64_t>> fired; // (tick, id)
};

int fire_and_remove_neighbour(void* data) {
    auto* crowd = static_cast<Crowd*>(data);
    const auto id = static_cast<int64_t>(crowd->fired.size());
    crowd->fired.emplace_back(crowd->table->ticks(), id);
    crowd->table->remove(key(1000 + id)); // frees a timer that is not due yet
    return 0;
}

TEST(TimerTable, EveryTimerDueOnATickFiresOnThatTick) {
    TimerTable table;
    Crowd crowd{&table, {}};
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(table.add(key(i), 50, fire_and_remove_neighbour, &crowd));
        ASSERT_TRUE(table.add(key(1000 + i), 60, nullptr, nullptr));
    }
    table.run_ticks(50);
    ASSERT_EQ(crowd.fired.size(), 300u);
    for (const auto& [tick, id] : crowd.fired) {
        EXPECT_EQ(tick, 50) << id;
    }
    EXPECT_EQ(table.count(), 0);
}

TEST(TimerTable, MinusOneLeavesHandlerAndDataEmpty) {
    TimerTable table;
    ASSERT_TRUE(table.add(key(1), 2, kNoTimerHandler, kNoTimerData));
    Timer timer{};
    ASSERT_TRUE(table.find(key(1), &timer));
    EXPECT_EQ(timer.handler, nullptr);
    EXPECT_EQ(timer.user_data, nullptr);
    table.run_ticks(10); // an empty handler fires as nothing, and the timer stays
    EXPECT_EQ(table.count(), 1);
}

// Handlers that change the table while it ticks.
struct Juggler {
    TimerTable* table;
    int runs = 0;
    int result = 0;
};

int remove_self_and_add_other(void* data) {
    auto* juggler = static_cast<Juggler*>(data);
    ++juggler->runs;
    juggler->table->remove(key(1));                   // frees the running timer
    juggler->table->add(key(2), 1, nullptr, nullptr); // re-entrant add
    return juggler->result;                           // keep or remove: it is gone either way
}

int add_self_again(void* data) {
    auto* juggler = static_cast<Juggler*>(data);
    ++juggler->runs;
    juggler->table->remove(key(1));
    juggler->table->add(key(1), 40, add_self_again, juggler); // a new timer under its key
    return 0;                                                 // ends the old one only
}

TEST(TimerTable, HandlersMayRemoveThemselvesAndAddTimers) {
    for (const int result : {0, 1}) {
        TimerTable table;
        Juggler juggler{&table, 0, result};
        ASSERT_TRUE(table.add(key(1), 1, remove_self_and_add_other, &juggler));
        table.add(key(3), 50, nullptr, nullptr);
        table.run_ticks(5);
        EXPECT_EQ(juggler.runs, 1);
        EXPECT_EQ(table.count(), 2);
        Timer timer{};
        EXPECT_FALSE(table.find(key(1), &timer));
        EXPECT_TRUE(table.find(key(2), &timer));
    }
    TimerTable table;
    Juggler juggler{&table};
    ASSERT_TRUE(table.add(key(1), 10, add_self_again, &juggler));
    table.run_ticks(100);
    EXPECT_EQ(juggler.runs, 3); // ticks 10, 50 and 90
    Timer timer{};
    ASSERT_TRUE(table.find(key(1), &timer));
    EXPECT_EQ(timer.due, 130);
}

} // namespace
