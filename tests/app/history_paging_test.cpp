#include "chat/history_paging.h"

#include <gtest/gtest.h>

namespace {

using namespace history_paging;

// The first row after each key, for the conversation sizes that matter.
TEST(HistoryPaging, PagesStartEveryTenRows) {
    const struct {
        unsigned total;
        unsigned from;
        unsigned next;
        unsigned previous;
        unsigned last;
    } cases[] = {
        {25, 1, 11, 1, 21},                            // 1-10/25 -> 11-20 -> 21-25
        {25, 11, 21, 1, 21},                           //
        {25, 21, 21, 11, 21},                          // the last page: ">" does nothing
        {10, 1, 1, 1, 1},                              // one page only
        {11, 1, 11, 1, 11},                            // row 11 alone
        {11, 11, 11, 1, 11},       {20, 1, 11, 1, 11}, // exactly two pages
        {0, 1, 1, 1, 1},                               // nothing stored
        {5, 21, 21, 11, 11},                           // the conversation shrank under a later page
        {100000, 1, 11, 1, 99991},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(next(entry.from, entry.total), entry.next) << entry.total << "/" << entry.from;
        EXPECT_EQ(previous(entry.from), entry.previous) << entry.total << "/" << entry.from;
        EXPECT_EQ(last(entry.from, entry.total), entry.last) << entry.total << "/" << entry.from;
        EXPECT_EQ(first(entry.from), 1u);
    }
}

} // namespace
