/*
 * Each call wraps its work in a job that owns its arguments and posts it to the worker, where the
 * store is used. Results come back through `done` on that same worker, so a slow callback delays
 * the jobs behind it.
 */
#include "store/history_store.h"

#include "util/client_log.h"

#include <future>

namespace client {

void HistoryStore::run(Job job) {
    worker_.post([this, job = std::move(job)] { job(store_); });
}

void HistoryStore::open(std::filesystem::path database, std::function<void(bool)> done) {
    run([database = std::move(database), done = std::move(done)](CLocalStore& store) {
        const bool opened = store.init(database) == 1;
        if (!opened) {
            client_log("the history database cannot be opened");
        }
        if (done) {
            done(opened);
        }
    });
}

void HistoryStore::append(MsgLogRow row, std::function<void(bool)> done) {
    run([row = std::move(row), done = std::move(done)](CLocalStore& store) {
        const bool stored = store.append_history(row) == 1;
        if (!stored) {
            client_log("a history line for conversation %d was not stored", row.id);
        }
        if (done) {
            done(stored);
        }
    });
}

// The job refers to the local promise, which the wait keeps alive until the job has set it.
void HistoryStore::flush() {
    std::promise<void> ran;
    std::future<void> waited = ran.get_future();
    run([&ran](CLocalStore&) { ran.set_value(); });
    waited.wait();
}

} // namespace client
