// The user's database on a worker thread of its own: one connection, jobs
// queued from any thread and run in order, results handed to callbacks on
// the worker (a front end posts them on to its own thread). Nothing waits
// for the disk on a GUI thread.
#pragma once

#include "store/local_store.h"

#include "util/task_thread.h"

#include <filesystem>
#include <functional>

namespace client {

class HistoryStore {
public:
    using Job = std::function<void(CLocalStore&)>;

    HistoryStore() = default;
    // Runs what was queued, then stops the worker.
    ~HistoryStore() = default;
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // Queues a job; jobs run one at a time, in the order queued.
    void run(Job job);

    // Common jobs; `done` (optional) gets the store's result on the worker.
    void open(std::filesystem::path database, std::function<void(bool)> done = {});
    void append(MsgLogRow row, std::function<void(bool)> done = {});

    // Blocks until every job queued before it has run (shutdown, tests;
    // never on a GUI thread).
    void flush();

private:
    CLocalStore store_; // the worker's alone
    TaskThread worker_{"pellio-history", true};
};

} // namespace client
