#include "store_checkpointer.h"

#include <sqlite3.h>

#include <cstdio>

std::unique_ptr<StoreCheckpointer> StoreCheckpointer::start(const std::string& path) {
    sqlite3* db = nullptr;
    // A connection learns that the file keeps a log only once it reads it.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) !=
            SQLITE_OK ||
        sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) != SQLITE_OK) {
        fprintf(stderr, "pellio-service: store: no second connection for the log (%s)\n",
                db != nullptr ? sqlite3_errmsg(db) : "no memory");
        sqlite3_close(db);
        return nullptr;
    }
    return std::unique_ptr<StoreCheckpointer>(new StoreCheckpointer(db));
}

StoreCheckpointer::StoreCheckpointer(sqlite3* db) : db_(db), thread_([this] { run(); }) {}

StoreCheckpointer::~StoreCheckpointer() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    changed_.notify_one();
    thread_.join();
    sqlite3_close(db_);
}

void StoreCheckpointer::wake() {
    {
        std::lock_guard guard(lock_);
        due_ = true;
    }
    changed_.notify_one();
}

void StoreCheckpointer::run() {
    std::unique_lock guard(lock_);
    for (;;) {
        changed_.wait(guard, [this] { return due_ || stopping_; });
        if (stopping_) {
            return;
        }
        due_ = false;
        guard.unlock();
        // PASSIVE waits for no reader or writer: what a reader still uses is
        // copied at the next wake.
        int logged = 0;
        int copied = 0;
        const int result =
            sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logged, &copied);
        if (result != SQLITE_OK && result != SQLITE_BUSY) {
            fprintf(stderr, "pellio-service: store: the log was not copied back: %s\n",
                    sqlite3_errmsg(db_));
        }
        if (result == SQLITE_OK && logged > 0 && copied == logged) {
            // All of it is in the file: the log can be emptied, which takes
            // the write lock for a moment only. Busy now, it is emptied later.
            sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        }
        guard.lock();
    }
}
