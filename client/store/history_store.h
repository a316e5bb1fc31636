// The user's database on a worker thread of its own: one connection, jobs
// queued from any thread and run in order, results handed to callbacks on
// the worker (a front end posts them on to its own thread). Nothing waits
// for the disk on a GUI thread.
//
// History lines wait in memory until they are written, together, in one
// transaction: a flood is written within moments of arriving. When another
// program holds the database locked (or the disk is full) they keep
// waiting and are tried again, later each time, while the worker goes on
// answering reads; past a cap, new lines are not kept and the owner is told.
#pragma once

#include "store/local_store.h"

#include "util/task_thread.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>

namespace client {

class HistoryStore {
public:
    using Job = std::function<void(CLocalStore&)>;

    struct Limits {
        int busy_timeout_ms = 1000; // one write's wait for another program's lock
        std::chrono::milliseconds first_retry{250};
        std::chrono::milliseconds longest_retry{8000};
        size_t max_waiting_lines = 100000;
    };

    HistoryStore();
    explicit HistoryStore(Limits limits);
    // Runs what was queued, tries the waiting lines a few more times, then stops.
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // Queues a job; jobs run one at a time, in the order queued.
    void run(Job job);

    // Opens the file. One that cannot be used is replaced by a database in
    // memory, which keeps this run's lines: `done` (optional) hears false.
    void open(std::filesystem::path database, std::function<void(bool)> done = {});
    // No file at all: the lines are kept in memory for this run.
    void open_in_memory();
    // Writes the waiting lines (a few more tries), then lets the database go.
    void close();
    // The line waits its turn; `done` (optional) hears, on the worker, whether
    // it was kept. Between a close and the next opening lines are not kept.
    void append(MsgLogRow row, std::function<void(bool)> done = {});
    // Called on the worker when the waiting lines reach the cap (once until they drain).
    void on_backlog_full(std::function<void(size_t waiting)> told);

    // Blocks until every job queued before it has run (shutdown, tests;
    // never on a GUI thread).
    void flush();
    // The lines not yet written.
    size_t waiting() const;

private:
    struct Line {
        MsgLogRow row;
        std::function<void(bool)> done;
        uint64_t database; // the opening it was appended under
    };
    uint64_t next_database();         // an opening begins: lines are taken for it
    void now_open(uint64_t database); // worker
    void write_waiting();             // worker
    void write_or_give_up(const char* when);

    const Limits limits_;
    mutable std::mutex lock_; // the fields below
    // Each opening is numbered; a line belongs to the one it was appended
    // under and is written only into that database, never the next user's.
    bool accepting_ = false;     // from an opening until the close
    uint64_t database_ = 0;      // the latest opening asked for
    uint64_t open_database_ = 0; // the one the worker has open; 0: none
    std::deque<Line> waiting_;
    bool write_queued_ = false;
    bool retry_armed_ = false;
    bool full_told_ = false;
    std::chrono::milliseconds retry_after_{0};
    std::function<void(size_t)> full_;

    CLocalStore store_; // the worker's alone
    TaskThread worker_{"pellio-history", true};
};

} // namespace client
