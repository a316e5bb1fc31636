// What pellio-service keeps across a restart, in SQLite in its data folder:
// the people and groups with their contact data, the messages kept for
// users who are away, the SMS outbox and the scheduled SMS. The file uses a
// write-ahead log and every change is one transaction, committed before the
// answer that reports it goes out, so a crash loses nothing that was answered.
#pragma once

#include "directory.h"
#include "mailbox_quota.h"
#include "person_rows.h"
#include "schedule_book.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct sqlite3;

// A chat message kept for a receiver who is away; `id` orders them.
struct KeptMessage {
    int64_t id = 0;
    std::string receiver;
    int call = 0;
    std::string from_uri;
    std::string content_type;
    std::string date;
    std::string body;
    std::string real_sender; // SO of a group message
    // The message as its sender sent it (empty, 0 for a group's copies): a
    // repeat of it, even after a restart, is known as the same message.
    std::string sender;
    int sender_call = 0;
    int sender_cseq = 0;
    int cseq = 1; // as first relayed (inside a dialog: the dialog's)
};

struct SmsRecord {
    std::string from; // service number
    std::string to;   // the T header
    std::string kind; // SendSMS, SendCatSMS or PGSendSMS
    std::string text;
};

class ServiceStore {
public:
    // How long a write waits for a lock held by another program.
    static constexpr int kBusyMilliseconds = 200;
    // How long the check of the whole file at start may take.
    static constexpr std::chrono::seconds kCheckLimit{20};

    // Opens (creating) the file, locked for this process alone and checked
    // whole; null with *error when it is unusable, damaged or in use.
    static std::unique_ptr<ServiceStore> open(const std::string& path, std::string* error);
    ~ServiceStore();
    ServiceStore(const ServiceStore&) = delete;
    ServiceStore& operator=(const ServiceStore&) = delete;

    // The directory kept here; false when nothing is kept yet (or with *error).
    bool load(Directory* directory, std::string* error);
    // Every person and group, replacing what is kept (a new folder's seed).
    bool save_all(const Directory& directory);
    // What changed of the people marked changed in `directory`, in one
    // transaction: the rows their change touched.
    bool save_changes(const Directory& directory);

    // The new message's id (its own when it has one), or 0 when it could not be written.
    int64_t keep(const KeptMessage& message);
    // Up to `limit` messages for `receiver` after id `after`, by id, in *out;
    // false when the store could not be read.
    bool kept_for(const std::string& receiver, int64_t after, size_t limit,
                  std::vector<KeptMessage>* out);
    // False when the message could not be removed, or was not there.
    bool forget(int64_t id);
    // What the kept messages take, summed per receiver and sender.
    std::vector<MailboxQuota::Charge> kept_charges();
    // The highest call id a kept message carries (0 when none).
    int highest_kept_call();
    // Whether a message of this sender's call id and CSeq, with this text,
    // is kept for that receiver.
    bool keeps(const std::string& sender, int call, int cseq, const std::string& receiver,
               const std::string& body);
    // The highest id a kept message ever had, so that new ones come after.
    int64_t highest_kept_id();

    // Adds one SMS and keeps the sender's newest `keep` ones.
    bool add_sms(const SmsRecord& sms, size_t keep);
    std::vector<SmsRecord> sms();

    bool save_schedule(const std::string& owner, const ScheduledSms& entry);
    bool remove_schedule(int id);
    std::map<std::string, std::vector<ScheduledSms>> schedules();

    // Space: the file's pages in use, and the cap on them past which what
    // users leave (kept messages, SMS, schedules) is refused.
    void set_byte_cap(int64_t bytes) { byte_cap_ = bytes; }
    int64_t used_bytes();
    // False, with a log line, when `adding` more bytes would pass the cap.
    bool has_room(size_t adding);
    // Gives up to `pages` free pages back to the system, when there are at
    // least kFewFreePages; how many went.
    static constexpr int64_t kFewFreePages = 64;
    int64_t reclaim(int pages);

private:
    ServiceStore(sqlite3* db, int lock) : db_(db), lock_(lock), rows_(db) {}
    bool exec(const char* sql);
    bool add_identity_columns();
    // Free pages can go back to the system (a store from before is rebuilt once).
    bool use_incremental_vacuum();
    int64_t pragma_number(const char* pragma);
    // A store from before kept each person as one text in `people`: its
    // people become rows, in one transaction; false with *error when they
    // cannot be read.
    bool convert_people_texts(std::string* error);
    // The first column of every row `sql` gives, joined with commas into
    // *joined; how many, or -1 when the store could not be read.
    long join_texts(const char* sql, std::string* joined);
    // Runs `work` between BEGIN and COMMIT; rolled back when it fails.
    template <typename Work> bool transaction(Work work);

    sqlite3* db_;
    int lock_; // the folder's lock file, -1 in memory
    int64_t byte_cap_ = INT64_MAX;
    PersonRows rows_;
};
