#include "shell/tray_rules.h"

#include <gtest/gtest.h>

namespace {

using tray_rules::Placement;

// Every row: with a tray, the option or the flag puts the program there and
// keeps it there on close; without one, the window shows and close quits.
TEST(TrayRules, TheTrayOnlyWhereThereIsOneAndTheUserAskedForIt) {
    struct Row {
        bool tray;
        bool option;
        bool flag;
        Placement expected;
    };
    const Placement in_window{true, false};
    const Placement in_tray{false, true};
    const Row rows[] = {
        {true, false, false, in_window},  {true, true, false, in_tray},
        {true, false, true, in_tray},     {true, true, true, in_tray},
        {false, false, false, in_window}, {false, true, false, in_window},
        {false, false, true, in_window},  {false, true, true, in_window},
    };
    for (const Row& row : rows) {
        const Placement placed = tray_rules::place(row.tray, row.option, row.flag);
        EXPECT_EQ(placed, row.expected) << row.tray << row.option << row.flag;
        // Never a hidden window that closing would not bring back, nor one
        // hidden without a tray to reach it from.
        EXPECT_NE(placed.window_at_start, placed.close_hides_window);
        EXPECT_TRUE(row.tray || placed.window_at_start);
    }
}

} // namespace
