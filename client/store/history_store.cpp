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
constexpr int kOpenAttempts = 5;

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

// Another program holds the file for a moment: worth waiting for.
bool held_by_another(int code) {
    return (code & 0xFF) == SQLITE_BUSY || (code & 0xFF) == SQLITE_LOCKED;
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

uint64_t HistoryStore::next_database() {
    std::lock_guard guard(lock_);
    accepting_ = true;
    return ++database_;
}

void HistoryStore::open(std::filesystem::path database, std::function<void(bool)> done) {
    const uint64_t which = next_database();
    worker_.post([this, which, database = std::move(database), done = std::move(done)] {
        bool opened = store_.init(database) == 1;
        // A lock held for a moment (another program, an upgrade) is waited out.
        for (int attempt = 1;
             !opened && attempt < kOpenAttempts && held_by_another(store_.last_error());
             ++attempt) {
            std::this_thread::sleep_for(limits_.first_retry * attempt);
            opened = store_.init(database) == 1;
        }
        if (!opened) {
            client_log("the history database cannot be opened (code %d); this run's lines are "
                       "kept in memory only",
                       store_.last_error());
            store_.init_in_memory();
        }
        now_open(which);
        if (done) {
            done(opened);
        }
    });
}

void HistoryStore::open_in_memory() {
    const uint64_t which = next_database();
    worker_.post([this, which] {
        store_.init_in_memory();
        now_open(which);
    });
}

void HistoryStore::now_open(uint64_t which) {
    {
        std::lock_guard guard(lock_);
        open_database_ = which;
    }
    write_waiting(); // what was appended while the opening waited its turn
}

void HistoryStore::close() {
    {
        // Nothing more is taken for this database: a late line would wait
        // and land in the next one.
        std::lock_guard guard(lock_);
        accepting_ = false;
    }
    worker_.post([this] {
        write_or_give_up("at logout");
        store_.close();
        std::lock_guard guard(lock_);
        open_database_ = 0;
    });
}

void HistoryStore::on_backlog_full(std::function<void(size_t)> told) {
    std::lock_guard guard(lock_);
    full_ = std::move(told);
}

void HistoryStore::append(MsgLogRow row, std::function<void(bool)> done) {
    const int conversation = row.id;
    bool taken = false;
    bool closed = false;
    bool queue_write = false;
    std::function<void(size_t)> told;
    size_t waiting = 0;
    {
        std::lock_guard guard(lock_);
        waiting = waiting_.size();
        closed = !accepting_;
        taken = !closed && waiting < limits_.max_waiting_lines;
        if (taken) {
            waiting_.push_back(Line{std::move(row), std::move(done), database_});
            queue_write = !write_queued_ && !retry_armed_;
            write_queued_ = write_queued_ || queue_write;
        } else if (!closed && !full_told_) {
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
    if (closed) {
        client_log("a line of conversation %d came with no database open: not kept", conversation);
    } else {
        client_log("%zu history lines wait for the database: a line of conversation %d is not "
                   "kept",
                   waiting, conversation);
    }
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
    // The lines of the open database, oldest first; those of a later one
    // wait for its opening.
    std::vector<MsgLogRow> rows;
    {
        std::lock_guard guard(lock_);
        write_queued_ = false;
        retry_armed_ = false;
        for (const Line& line : waiting_) {
            if (line.database != open_database_) {
                break;
            }
            rows.push_back(line.row);
        }
    }
    if (rows.empty()) {
        return;
    }
    std::vector<bool> kept(rows.size(), store_.append_history(rows) == 1);
    int error = kept.front() ? 0 : store_.last_error();
    size_t settled = kept.front() ? rows.size() : 0;
    if (!kept.front() && fault_of_a_line(error)) {
        // One line cannot be written: the others go one by one, without it,
        // until the database itself refuses (then the rest waits).
        error = 0;
        for (; settled < rows.size(); ++settled) {
            kept[settled] = store_.append_history(rows[settled]) == 1;
            if (!kept[settled] && !fault_of_a_line(store_.last_error())) {
                error = store_.last_error();
                break;
            }
            if (!kept[settled]) {
                client_log("a history line of conversation %d cannot be stored (code %d)",
                           rows[settled].id, store_.last_error());
            }
        }
    }
    std::vector<Line> done;
    std::chrono::milliseconds after{};
    {
        std::lock_guard guard(lock_);
        if (settled == rows.size()) {
            retry_after_ = std::chrono::milliseconds(0);
            full_told_ = false;
        } else {
            retry_after_ = retry_after_.count() == 0
                               ? limits_.first_retry
                               : std::min(retry_after_ * 2, limits_.longest_retry);
            after = retry_after_;
            retry_armed_ = true;
        }
        const size_t count = std::min(settled, waiting_.size());
        done.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            done.push_back(std::move(waiting_.front()));
            waiting_.pop_front();
        }
    }
    if (settled < rows.size()) {
        client_log("%zu history lines wait: the database is not writable now (code %d)",
                   rows.size() - settled, error);
        worker_.post_at(TaskThread::Clock::now() + after, [this] { write_waiting(); });
    }
    for (size_t i = 0; i < done.size(); ++i) {
        if (done[i].done) {
            done[i].done(kept[i]);
        }
    }
}

void HistoryStore::write_or_give_up(const char* when) {
    // A few more tries, a little apart: a lock held for a moment is waited out.
    uint64_t which = 0;
    {
        std::lock_guard guard(lock_);
        which = open_database_;
    }
    const auto left = [this, which] {
        std::lock_guard guard(lock_);
        return std::count_if(waiting_.begin(), waiting_.end(),
                             [which](const Line& line) { return line.database <= which; });
    };
    for (int attempt = 0; attempt < kLastAttempts && left() > 0; ++attempt) {
        if (attempt > 0) {
            std::this_thread::sleep_for(limits_.first_retry * attempt);
        }
        write_waiting();
    }
    worker_.cancel_timed(); // a failed try arms another, which would find a later database
    std::vector<Line> lost;
    {
        std::lock_guard guard(lock_);
        while (!waiting_.empty() && waiting_.front().database <= which) {
            lost.push_back(std::move(waiting_.front()));
            waiting_.pop_front();
        }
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

// The job refers to the local promise, which the wait keeps alive until the job has set it.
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
