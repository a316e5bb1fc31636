// What the user typed on a chat page and did not send, per conversation and
// per send mode, kept in one file in the user's folder so that it outlives
// the page, the window and the program. Changes are written a moment later
// on a thread of its own (typing never waits for the disk), through a
// temporary file renamed over the old one. A file that does not read back
// whole is set aside, said once in the log, and the drafts start empty.
// Used from any thread.
#pragma once

#include "util/task_thread.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace client {

enum class DraftMode { Chat, Sms };

class Drafts {
public:
    // Reads `file` (a missing one is no drafts); changes are written `delay`
    // after the last of them.
    explicit Drafts(std::filesystem::path file,
                    std::chrono::milliseconds delay = std::chrono::milliseconds(400));
    // Writes what is still waiting.
    ~Drafts();
    Drafts(const Drafts&) = delete;
    Drafts& operator=(const Drafts&) = delete;

    // Empty when there is none.
    std::u16string get(int32_t conversation, DraftMode mode) const;
    // An empty text takes the draft away. A text beyond what drafts may hold
    // in all is not kept (nor the older draft it replaces).
    void set(int32_t conversation, DraftMode mode, std::u16string text);
    // Writes now and returns once written; false when the file could not be.
    bool flush();
    size_t count() const;

    // All drafts together hold at most this many UTF-16 units (memory and
    // file stay bounded whatever is pasted).
    static constexpr size_t kMostUnits = size_t{1} << 22;
    static constexpr size_t kMostDrafts = 1000;

private:
    using Key = std::pair<int32_t, DraftMode>;
    void load();
    bool write();

    std::filesystem::path file_;
    std::chrono::milliseconds delay_;
    mutable std::mutex lock_; // the fields below
    std::map<Key, std::u16string> drafts_;
    size_t units_ = 0;
    uint64_t changes_ = 0; // counted up by each change
    uint64_t written_ = 0; // the change count the file holds
    bool said_full_ = false;
    std::mutex write_lock_; // one writer of the file at a time, and the field below
    bool said_unwritable_ = false;
    TaskThread thread_{"drafts", true};
};

} // namespace client
