/*
 * Checks the queued history store with several writer threads and with a database that cannot be
 * opened. Work goes in through open, append and run, and outcomes come back through callbacks into
 * variables of the test. Those are checked only after flush, or after the store's destructor, has
 * let the queue finish.
 */
#include "store/history_store.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using client::HistoryStore;

MsgLogRow row(int id, int n) {
    // n % 26 picks the last letter, so rows 0 and 1 end in "a" and "b", the two looked for in the
    // page of two rows.
    return MsgLogRow{
        id, u"Jim", 2026, 12, 14, 10, 0, n % 60, u"line " + std::u16string(1, u'a' + n % 26)};
}

TEST(HistoryStore, LinesFromSeveralThreadsAllLandInOrderPerThread) {
    TempDir dir;
    HistoryStore store;
    std::atomic<int> opened{-1};
    store.open(dir / "h.db", [&opened](bool ok) { opened = ok ? 1 : 0; });
    std::atomic<int> stored{0};
    std::vector<std::thread> writers;
    for (int id = 1; id <= 2; ++id) {
        writers.emplace_back([&store, &stored, id] {
            for (int n = 0; n < 300; ++n) {
                store.append(row(id, n), [&stored](bool ok) { stored += ok ? 1 : 0; });
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    store.flush();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(stored, 600);
    int first = 0;
    int second = 0;
    std::u16string page;
    int rows = 0;
    // The job fills plain locals, not atomics, so they may be read only after the flush that
    // follows.
    store.run([&](CLocalStore& db) {
        first = db.count_history(1);
        second = db.count_history(2);
        db.history_page(1, 1, 2, &page, &rows);
    });
    store.flush();
    EXPECT_EQ(first, 300);
    EXPECT_EQ(second, 300);
    EXPECT_EQ(rows, 2);
    EXPECT_NE(page.find(u"line a"), std::u16string::npos);
    EXPECT_NE(page.find(u"line b"), std::u16string::npos);
}

TEST(HistoryStore, AFailedOpenIsReportedAndWritesFailQuietly) {
    TempDir dir;
    // -1 means no callback ran; the 0 expected later proves a reported failure.
    std::atomic<int> opened{-1};
    std::atomic<int> stored{-1};
    {
        HistoryStore store;
        store.open(dir / "missing-folder" / "h.db", [&opened](bool ok) { opened = ok ? 1 : 0; });
        store.append(row(1, 1), [&stored](bool ok) { stored = ok ? 1 : 0; });
    } // the destructor runs what was queued
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(stored, 0);
}

} // namespace
