#include "store/history_store.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include "text/text_codec.h"

#include <atomic>
#include <filesystem>
#include <future>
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

// A file that cannot be used: the opening says so, and the lines of this
// run are kept in memory instead, readable like any others.
TEST(HistoryStore, AFailedOpenKeepsTheLinesInMemory) {
    TempDir dir;
    std::atomic<int> opened{-1};
    std::atomic<int> stored{-1};
    int count = 0;
    {
        HistoryStore store;
        store.open(dir / "missing-folder" / "h.db", [&opened](bool ok) { opened = ok ? 1 : 0; });
        store.append(row(1, 1), [&stored](bool ok) { stored = ok ? 1 : 0; });
        store.run([&count](CLocalStore& db) { count = db.count_history(1); });
    } // the destructor runs what was queued
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(stored, 1);
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing-folder"));
}

// Another program holds the database's write lock. The lines wait and are
// tried again (reads are answered meanwhile); past the cap, newer lines are
// refused and the owner is told once. When the lock goes, the waiting
// lines are stored, in order.
TEST(HistoryStore, LinesWaitForALockedDatabaseUpToACap) {
    TempDir dir;
    const auto file = dir / "h.db";
    HistoryStore::Limits limits;
    limits.busy_timeout_ms = 20;
    limits.first_retry = std::chrono::milliseconds(10);
    limits.longest_retry = std::chrono::milliseconds(40);
    limits.max_waiting_lines = 3;
    HistoryStore store(limits);
    store.open(file);
    store.flush();

    CppSQLite3DB other;
    other.open(utf8_to_utf16(file.string()), 0);
    other.execDML(u"begin immediate;");
    std::atomic<int> kept{0};
    std::atomic<int> refused{0};
    std::promise<size_t> told;
    int told_times = 0;
    store.on_backlog_full([&told, &told_times](size_t waiting) {
        if (told_times++ == 0) {
            told.set_value(waiting);
        }
    });
    for (int n = 0; n < 5; ++n) {
        store.append(row(7, n), [&kept, &refused](bool ok) { ++(ok ? kept : refused); });
    }
    int read = -1;
    store.run([&read](CLocalStore& db) { read = db.count_history(7); });
    store.flush(); // a read is answered while the lines wait
    EXPECT_EQ(read, 0);
    EXPECT_EQ(told.get_future().get(), 3u);
    EXPECT_EQ(store.waiting(), 3u);
    EXPECT_EQ(kept, 0);

    other.execDML(u"commit;");
    other.close();
    for (int poll = 0; poll < 1000 && kept < 3; ++poll) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    store.flush();
    EXPECT_EQ(kept, 3);
    EXPECT_EQ(refused, 2);
    EXPECT_EQ(told_times, 1);
    std::vector<MsgLogRow> rows;
    store.run([&rows](CLocalStore& db) { db.history_rows(7, 1, 10, &rows); });
    store.flush();
    ASSERT_EQ(rows.size(), 3u);
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(rows[n].msg, row(7, n).msg) << n;
    }
}

// One store, two users in turn: a line goes into the database it was
// appended for; one that comes between a close and the next opening (a late
// send result after a logout) is not kept anywhere.
TEST(HistoryStore, ALineLandsInItsOwnUsersDatabaseOnly) {
    TempDir dir;
    std::atomic<int> between{-1};
    {
        HistoryStore store;
        store.open(dir / "li.db");
        store.append(row(1, 0));
        store.close();
        store.append(row(1, 1), [&between](bool ok) { between = ok ? 1 : 0; });
        store.open(dir / "jim.db");
        store.append(row(1, 2));
    }
    EXPECT_EQ(between, 0);
    for (const auto& [file, text] :
         {std::pair{"li.db", row(1, 0).msg}, std::pair{"jim.db", row(1, 2).msg}}) {
        CLocalStore db;
        ASSERT_EQ(db.init(dir / file), 1);
        std::vector<MsgLogRow> rows;
        db.history_rows(1, 1, 10, &rows);
        ASSERT_EQ(rows.size(), 1u) << file;
        EXPECT_EQ(rows[0].msg, text) << file;
    }
}

} // namespace
