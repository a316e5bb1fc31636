#include "store/history_store.h"

#include "util/client_log.h"

#include <future>
#include <pthread.h>

namespace client {

HistoryStore::HistoryStore() : worker_([this] { work(); }) {}

HistoryStore::~HistoryStore() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_one();
    worker_.join();
}

void HistoryStore::run(Job job) {
    {
        std::lock_guard guard(lock_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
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

void HistoryStore::flush() {
    std::promise<void> ran;
    std::future<void> waited = ran.get_future();
    run([&ran](CLocalStore&) { ran.set_value(); });
    waited.wait();
}

void HistoryStore::work() {
    pthread_setname_np(pthread_self(), "pellio-history");
    std::unique_lock guard(lock_);
    for (;;) {
        wake_.wait(guard, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) {
            return; // stopping, and everything queued has run
        }
        std::deque<Job> batch;
        batch.swap(jobs_);
        guard.unlock();
        for (Job& job : batch) {
            job(store_);
        }
        guard.lock();
    }
}

} // namespace client
