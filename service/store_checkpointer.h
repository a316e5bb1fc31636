// Copies the store's write-ahead log back into its file on a thread of its
// own, through a connection of its own, so that the one SIP-C thread never
// waits for the disk: left to itself, SQLite does that inside whichever
// commit filled the log, and that request (a kept message, say) holds every
// other client for tens of milliseconds.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct sqlite3;

class StoreCheckpointer {
public:
    // Null when the file cannot be opened a second time (the store then
    // copies its log back itself, as SQLite does by default).
    static std::unique_ptr<StoreCheckpointer> start(const std::string& path);
    ~StoreCheckpointer();
    StoreCheckpointer(const StoreCheckpointer&) = delete;
    StoreCheckpointer& operator=(const StoreCheckpointer&) = delete;

    // The log has grown (or pages were freed): copy it back soon. Cheap, and
    // safe from any thread.
    void wake();

private:
    explicit StoreCheckpointer(sqlite3* db);
    void run();

    sqlite3* db_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool due_ = false;
    bool stopping_ = false;
    std::thread thread_;
};
