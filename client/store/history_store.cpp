#include "store/history_store.h"

#include "util/client_log.h"

#include <sqlite3.h>

#include <algorithm>
#include <future>
#include <thread>
#include <vector>

namespace client {

namespace {

constexpr int kLastAttempts = 4;

// A failure of one line itself: the others are written without it.
bool fault_of_a_line(int code) {
    switch (code & 0xFF) {
    case SQLITE_TOOBIG:
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:
    case SQLITE_RANGE:
        return true;
    default:
        return false; // locked, full, unreadable: the database's, tried again later
    }
}

} // namespace

HistoryStore::HistoryStore() : HistoryStore(Limits{}) {}

HistoryStore::HistoryStore(Limits limits) : limits_(limits) {
    store_.set_busy_timeout(limits_.busy_timeout_ms);
}

HistoryStore::~HistoryStore() {
    worker_.post([this] { write_or_give_up("at exit"); });
}

void HistoryStore::run(Job job) {
    worker_.post([this, job = std::move(job)] { job(store_); });
}

void HistoryStore::open(std::filesystem::path database, std::function<void(bool)> done) {
    run([database = std::move(database), done = std::move(done)](CLocalStore& store) {
        const bool opened = store.init(database) == 1;
        if (!opened) {
            client_log("the history database cannot be opened; this run's lines are kept in "
                       "memory only");
            store.init_in_memory();
        }
        if (done) {
            done(opened);
        }
    });
}

void HistoryStore::open_in_memory() {
    run([](CLocalStore& store) { store.init_in_memory(); });
}

void HistoryStore::close() {
    worker_.post([this] {
        write_or_give_up("at logout");
        store_.close();
    });
}

void HistoryStore::on_backlog_full(std::function<void(size_t)> told) {
    std::lock_guard guard(lock_);
    full_ = std::move(told);
}

void HistoryStore::append(MsgLogRow row, std::function<void(bool)> done) {
    const int conversation = row.id;
    bool taken = false;
    bool queue_write = false;
    std::function<void(size_t)> told;
    size_t waiting = 0;
    {
        std::lock_guard guard(lock_);
        waiting = waiting_.size();
        taken = waiting < limits_.max_waiting_lines;
        if (taken) {
            waiting_.push_back(Line{std::move(row), std::move(done)});
            queue_write = !write_queued_ && !retry_armed_;
            write_queued_ = write_queued_ || queue_write;
        } else if (!full_told_) {
            full_told_ = true;
            told = full_;
        }
    }
    if (queue_write) {
        worker_.post([this] { write_waiting(); });
    }
    if (taken) {
        return;
    }
    client_log("%zu history lines wait for the database: a line of conversation %d is not kept",
               waiting, conversation);
    worker_.post([done = std::move(done), told = std::move(told), waiting] {
        if (done) {
            done(false);
        }
        if (told) {
            told(waiting);
        }
    });
}

void HistoryStore::write_waiting() {
    std::vector<MsgLogRow> rows;
    {
        std::lock_guard guard(lock_);
        write_queued_ = false;
        retry_armed_ = false;
        rows.reserve(waiting_.size());
        for (const Line& line : waiting_) {
            rows.push_back(line.row);
        }
    }
    if (rows.empty()) {
        return;
    }
    std::vector<bool> kept(rows.size(), store_.append_history(rows) == 1);
    const int error = kept.front() ? 0 : store_.last_error();
    if (!kept.front() && fault_of_a_line(error)) {
        // One line cannot be written: the others go one by one, without it.
        for (size_t i = 0; i < rows.size(); ++i) {
            kept[i] = store_.append_history(rows[i]) == 1;
            if (!kept[i]) {
                client_log("a history line of conversation %d cannot be stored (code %d)",
                           rows[i].id, store_.last_error());
            }
        }
    } else if (!kept.front()) {
        std::chrono::milliseconds after{};
        {
            std::lock_guard guard(lock_);
            retry_after_ = retry_after_.count() == 0
                               ? limits_.first_retry
                               : std::min(retry_after_ * 2, limits_.longest_retry);
            after = retry_after_;
            retry_armed_ = true;
        }
        client_log("%zu history lines wait: the database is not writable now (code %d)",
                   rows.size(), error);
        worker_.post_at(TaskThread::Clock::now() + after, [this] { write_waiting(); });
        return;
    }
    std::vector<Line> done;
    {
        std::lock_guard guard(lock_);
        retry_after_ = std::chrono::milliseconds(0);
        full_told_ = false;
        const size_t count = std::min(rows.size(), waiting_.size());
        done.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            done.push_back(std::move(waiting_.front()));
            waiting_.pop_front();
        }
    }
    for (size_t i = 0; i < done.size(); ++i) {
        if (done[i].done) {
            done[i].done(kept[i]);
        }
    }
}

void HistoryStore::write_or_give_up(const char* when) {
    // A few more tries, a little apart: a lock held for a moment is waited out.
    for (int attempt = 0; attempt < kLastAttempts; ++attempt) {
        if (attempt > 0) {
            std::this_thread::sleep_for(limits_.first_retry * attempt);
        }
        write_waiting();
        if (waiting() == 0) {
            break;
        }
    }
    worker_.cancel_timed(); // a failed try arms another, which would find a later database
    std::deque<Line> lost;
    {
        std::lock_guard guard(lock_);
        lost.swap(waiting_);
        retry_armed_ = false;
        retry_after_ = std::chrono::milliseconds(0);
        full_told_ = false;
    }
    if (!lost.empty()) {
        client_log("%zu history lines could not be written %s", lost.size(), when);
    }
    for (Line& line : lost) {
        if (line.done) {
            line.done(false);
        }
    }
}

void HistoryStore::flush() {
    std::promise<void> ran;
    std::future<void> waited = ran.get_future();
    run([&ran](CLocalStore&) { ran.set_value(); });
    waited.wait();
}

size_t HistoryStore::waiting() const {
    std::lock_guard guard(lock_);
    return waiting_.size();
}

} // namespace client
