/*
 * Keeps the service's state in one SQLite file: people and groups, messages waiting for their
 * receivers, sent SMS and scheduled SMS. open does its steps in a fixed order: lock, file,
 * connection, schema, check of the whole file, then the changes an older store needs. Saves made
 * of several statements go through transaction, and after one that writes people's rows
 * rows_.settle must hear whether it was committed. The writing methods do not look at the size
 * limit themselves; a caller asks has_room first.
 */
#include "service_store.h"

#include "refusal_log.h"
#include "store_statement.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// AUTOINCREMENT keeps SQLite from giving the id of a deleted row again and records the highest one
// in sqlite_sequence, which highest_kept_id reads. Each index serves a lookup by one person in id
// order. `schedules` goes without, because ScheduleBook chooses its ids.
constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS groups (id INTEGER PRIMARY KEY, data TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS kept (id INTEGER PRIMARY KEY AUTOINCREMENT, receiver TEXT NOT "
    "NULL, call INTEGER NOT NULL, from_uri TEXT NOT NULL, content_type TEXT NOT NULL, date TEXT "
    "NOT NULL, body TEXT NOT NULL, real_sender TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS kept_by_receiver ON kept (receiver, id)",
    "CREATE TABLE IF NOT EXISTS sms (id INTEGER PRIMARY KEY AUTOINCREMENT, sender TEXT NOT NULL, "
    "receiver TEXT NOT NULL, kind TEXT NOT NULL, text TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS sms_by_sender ON sms (sender, id)",
    "CREATE TABLE IF NOT EXISTS schedules (id INTEGER PRIMARY KEY, owner TEXT NOT NULL, version "
    "INTEGER NOT NULL, send_time TEXT NOT NULL, message TEXT NOT NULL, receivers TEXT NOT NULL)",
};

// One service per folder: a second one would answer from a state the first
// one changes under it. The lock lives as long as the descriptor.
int lock_folder_of(const std::string& path, std::string* error) {
    // The lock file stays behind when the service stops. Its presence means nothing; only the
    // flock on it counts, and the system drops that when the process ends, even by a kill.
    const std::string lock_path = path + ".lock";
    // O_CLOEXEC keeps a program started from here from inheriting the descriptor and holding the
    // lock on after this process; O_NOFOLLOW refuses a symbolic link under this name.
    const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = "cannot open " + lock_path + ": " + strerror(errno);
        return -1;
    }
    // LOCK_NB fails at once instead of waiting for the other service to stop. The message is built
    // before close, which may change errno.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        *error = errno == EWOULDBLOCK
                     ? path + " is in use by another pellio-service; give each its own --data-dir"
                     : "cannot lock " + lock_path + ": " + strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

// Checks the whole file within `limit`; a damaged one is named in *error.
// A check cut short by the limit lets the service start, with a word.
bool store_is_whole(sqlite3* db, const std::string& path, std::chrono::seconds limit,
                    std::string* error) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // SQLite calls this about every 10000 steps of its virtual machine, and a result other than 0
    // ends the running statement with SQLITE_INTERRUPT. It reads `deadline` through a pointer to
    // this function's stack, so it has to be taken off before the return.
    sqlite3_progress_handler(
        db, 10000,
        [](void* until) {
            return std::chrono::steady_clock::now() >
                           *static_cast<std::chrono::steady_clock::time_point*>(until)
                       ? 1
                       : 0;
        },
        const_cast<std::chrono::steady_clock::time_point*>(&deadline));
    sqlite3_stmt* check = nullptr;
    std::string verdict;
    // The 1 stops the check at the first problem. It gives a row either way, with "ok" or a
    // description of the damage, so SQLITE_ROW alone does not mean the file is whole.
    int result = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &check, nullptr);
    if (result == SQLITE_OK && (result = sqlite3_step(check)) == SQLITE_ROW) {
        const auto* text = sqlite3_column_text(check, 0);
        verdict = text != nullptr ? reinterpret_cast<const char*>(text) : "";
    }
    // Copied now, since later calls on the connection may replace the text.
    const std::string message = sqlite3_errmsg(db);
    sqlite3_finalize(check);
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
    if (result == SQLITE_INTERRUPT) {
        fprintf(stderr,
                "pellio-service: %s: the check at start took over %lld s and was cut "
                "short; going on unchecked\n",
                path.c_str(), static_cast<long long>(limit.count()));
        return true;
    }
    if (result == SQLITE_ROW && verdict == "ok") {
        return true;
    }
    *error = path + " is damaged (" + (result == SQLITE_ROW ? verdict : message) +
             "); not started: restore it from a copy, or move it away to start empty";
    return false;
}

} // namespace

// Gives nullptr with the reason in *error when any step fails.
std::unique_ptr<ServiceStore> ServiceStore::open(const std::string& path, std::string* error) {
    int lock = -1;
    // A store in memory has no file to lock or create; its lock stays -1, which the destructor
    // takes as none.
    if (path != ":memory:") {
        lock = lock_folder_of(path, error);
        if (lock < 0) {
            return nullptr;
        }
        // Passwords are kept here: owner-only, and SQLite gives its log files the same mode.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            *error = "cannot open " + path + ": " + strerror(errno);
            close(lock);
            return nullptr;
        }
        // Closed before SQLite opens the file: on POSIX systems, closing any descriptor of a file
        // drops the locks the process holds on it, SQLite's own among them.
        close(fd);
    }
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW;
    // A failed open usually still gives a handle, which carries the message and has to be closed;
    // db is null only when memory ran out, and closing null does nothing.
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        *error = "cannot open " + path + ": " + (db != nullptr ? sqlite3_errmsg(db) : "no memory");
        sqlite3_close(db);
        if (lock >= 0) {
            close(lock);
        }
        return nullptr;
    }
    // From here the store owns the connection and the lock, so the returns below need no closing
    // of their own. They fill *error first, while the connection is still there to ask.
    std::unique_ptr<ServiceStore> store(new ServiceStore(db, lock));
    // The folder is ours alone, so a lock held elsewhere (a shell looking in)
    // is brief; the one SIP-C thread never waits long for it.
    sqlite3_busy_timeout(db, kBusyMilliseconds);
    // The log keeps each commit once written to the system, which a killed
    // process cannot take back; NORMAL skips the wait for the disk itself.
    // A log grown by a burst is cut back to this after it is copied in.
    bool ready = store->exec("PRAGMA journal_mode=WAL") &&
                 store->exec("PRAGMA synchronous=NORMAL") &&
                 store->exec("PRAGMA journal_size_limit=16777216");
    // After a failure the remaining statements are skipped, so that sqlite3_errmsg below still
    // speaks of the one that failed.
    for (const char* statement : kSchema) {
        ready = ready && store->exec(statement);
    }
    ready = ready && store->rows_.create_tables();
    if (!ready) {
        *error = path + " is not a usable store: " + sqlite3_errmsg(db);
        return nullptr;
    }
    if (!store_is_whole(db, path, kCheckLimit, error)) {
        return nullptr;
    }
    // Checked whole first: a damaged store is named as such, not changed.
    if (!store->add_identity_columns()) {
        *error = path + " is not a usable store: " + sqlite3_errmsg(db);
        return nullptr;
    }
    if (!store->convert_people_texts(error)) {
        *error = path + ": " + *error;
        return nullptr;
    }
    // After the conversion: a rebuild may number rows anew, and the old
    // texts are read in their order.
    if (!store->use_incremental_vacuum()) {
        *error = path + " is not a usable store: " + sqlite3_errmsg(db);
        return nullptr;
    }
    return store;
}

// The database is closed before the lock is released, so that no second service opens the file
// while this one is still finishing. sqlite3_close refuses while a statement is open; the ones
// made here are locals and gone by then.
ServiceStore::~ServiceStore() {
    sqlite3_close(db_);
    if (lock_ >= 0) {
        close(lock_);
    }
}

// Who sent a kept message as which call id and CSeq, and the CSeq it was
// relayed with, came later: a store from before gets the columns (empty,
// and CSeq 1, for what it keeps already).
bool ServiceStore::add_identity_columns() {
    // SQLite has no ADD COLUMN IF NOT EXISTS, so the column is looked up first, which lets this
    // run at every start. A declaration with NOT NULL needs a default other than null, or SQLite
    // refuses to add it to a table.
    const auto add = [this](const char* name, const char* declaration) {
        Statement column(db_, "SELECT count(*) FROM pragma_table_info('kept') WHERE name = ?");
        column.bind(1, std::string(name));
        if (!column.row()) {
            return false;
        }
        if (column.number(0) != 0) {
            return true;
        }
        const std::string alter =
            std::string("ALTER TABLE kept ADD COLUMN ") + name + " " + declaration;
        return exec(alter.c_str());
    };
    return add("sender", "TEXT NOT NULL DEFAULT ''") &&
           add("sender_call", "INTEGER NOT NULL DEFAULT 0") &&
           add("sender_cseq", "INTEGER NOT NULL DEFAULT 0") &&
           add("cseq", "INTEGER NOT NULL DEFAULT 1") &&
           exec("CREATE INDEX IF NOT EXISTS kept_by_sender ON kept (sender, sender_call, "
                "sender_cseq)");
}

// For SQL without values to bind or rows to read. The message is allocated by SQLite and must go
// back through sqlite3_free, which accepts null.
bool ServiceStore::exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) {
        return true;
    }
    fprintf(stderr, "pellio-service: store: %s\n", message != nullptr ? message : "failed");
    sqlite3_free(message);
    return false;
}

// IMMEDIATE takes the write lock at once, so a store that is busy fails before `work` has begun. A
// false from `work` and a failed COMMIT both end in ROLLBACK. Calls cannot be nested: SQLite
// refuses a BEGIN inside a transaction.
template <typename Work> bool ServiceStore::transaction(Work work) {
    if (!exec("BEGIN IMMEDIATE")) {
        return false;
    }
    if (work() && exec("COMMIT")) {
        return true;
    }
    exec("ROLLBACK");
    return false;
}

// Appends the first column of each row with commas between, for the caller to wrap in a JSON
// array: {"a":1} and {"a":2} become {"a":1},{"a":2}. Gives the number of rows, or -1 when reading
// failed, so an empty table (0) is not taken for an error.
long ServiceStore::join_texts(const char* sql, std::string* joined) {
    long count = 0;
    Statement select(db_, sql);
    while (select.row()) {
        if (count++ > 0) {
            *joined += ',';
        }
        *joined += select.text(0); // appended: GCC 12 at -O3 warns wrongly about "," + text
    }
    return select.done() ? count : -1;
}

// Turns the old form, one JSON text per person in `people`, into the rows of PersonRows. A store
// without that table is left alone, so this can run at every start.
bool ServiceStore::convert_people_texts(std::string* error) {
    {
        // Ended before the table may go: SQLite drops none while it is read.
        Statement old_form(db_, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                                "name = 'people'");
        if (!old_form.row()) {
            *error = "the store cannot be read";
            return false;
        }
        if (old_form.number(0) == 0) {
            return true;
        }
    }
    std::string people = "{\"people\":[";
    Directory directory;
    if (join_texts("SELECT data FROM people ORDER BY rowid", &people) < 0) {
        *error = "the store cannot be read";
        return false;
    }
    if (!Directory::from_json(people + "]}", &directory, error)) {
        *error = "the store's people are unreadable: " + *error;
        return false;
    }
    // The new rows and the drop of the old table are one transaction: a stop in between leaves the
    // old form whole, and the next start converts it again.
    const bool converted = transaction([&] {
        bool ok = true;
        for (const Person& person : directory.people()) {
            ok = ok && rows_.insert(person);
        }
        return ok && exec("DROP TABLE people");
    });
    rows_.settle(false); // read again with the rest when the store is loaded
    if (!converted) {
        *error = "its people could not be rewritten as rows";
        return false;
    }
    fprintf(stderr, "pellio-service: %s: %zu people rewritten as rows\n",
            sqlite3_db_filename(db_, "main"), directory.people().size());
    return true;
}

// The people are built from `persons` first and get their lists after, because read_parts adds
// only to people the directory already holds.
bool ServiceStore::load(Directory* directory, std::string* error) {
    std::string people;
    std::string groups;
    const long count = join_texts("SELECT data FROM persons ORDER BY rowid", &people);
    if (count < 0 || join_texts("SELECT data FROM groups ORDER BY rowid", &groups) < 0) {
        *error = "the store cannot be read";
        return false;
    }
    // A store without people gives false but leaves *error alone, which tells an empty store from
    // an unreadable one.
    if (count == 0) {
        return false;
    }
    if (!Directory::from_json("{\"people\":[" + people + "],\"groups\":[" + groups + "]}",
                              directory, error)) {
        *error = "the store's people are unreadable: " + *error;
        return false;
    }
    if (!rows_.read_parts(directory)) {
        *error = "the store's contact lists cannot be read";
        return false;
    }
    return true;
}

// Replaces all people and groups in one transaction, so a failure on the way leaves the earlier
// state in place.
bool ServiceStore::save_all(const Directory& directory) {
    const bool saved = transaction([&] {
        bool ok = rows_.remove_all() && exec("DELETE FROM groups");
        for (const Person& person : directory.people()) {
            ok = ok && rows_.insert(person);
        }
        for (const Group& group : directory.groups()) {
            ok = ok && Statement(db_, "INSERT INTO groups (id, data) VALUES (?, ?)")
                           .bind(1, int64_t{group.id})
                           .bind(2, Directory::group_json(group))
                           .run();
        }
        return ok;
    });
    // Called after the transaction, since only then is it known whether the COMMIT held.
    rows_.settle(saved);
    return saved;
}

// Writes only the people the directory lists as changed, together or not at all. Groups are not
// written here, and the directory's list of changes is not cleared.
bool ServiceStore::save_changes(const Directory& directory) {
    if (directory.changed().empty()) {
        return true;
    }
    const bool saved = transaction([&] {
        bool ok = true;
        for (const std::string& uid : directory.changed()) {
            const Person* person = directory.find(uid);
            const Directory::ContactData* before = directory.before_change(uid);
            // A listed uid without its person or its earlier state fails the whole save; it is not
            // passed over.
            ok = ok && person != nullptr && before != nullptr &&
                 rows_.write_changes(*person, *before);
        }
        return ok;
    });
    rows_.settle(saved);
    return saved;
}

// Gives the id of the new row, or 0 on failure. nullif turns an id of 0 into NULL, for which
// SQLite picks the next number; an id of 7 is stored as 7, and the insert fails if that one is
// taken.
int64_t ServiceStore::keep(const KeptMessage& m) {
    // An id given by the caller is the message's place in its receiver's order.
    Statement insert(db_, "INSERT INTO kept (id, receiver, call, from_uri, content_type, date, "
                          "body, real_sender, sender, sender_call, sender_cseq, cseq) VALUES "
                          "(nullif(?, 0), ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, m.id)
        .bind(2, m.receiver)
        .bind(3, int64_t{m.call})
        .bind(4, m.from_uri)
        .bind(5, m.content_type)
        .bind(6, m.date)
        .bind(7, m.body)
        .bind(8, m.real_sender)
        .bind(9, m.sender)
        .bind(10, int64_t{m.sender_call})
        .bind(11, int64_t{m.sender_cseq})
        .bind(12, int64_t{m.cseq});
    return insert.run() ? sqlite3_last_insert_rowid(db_) : 0;
}

// Reads one page in id order, `after` being the last id already seen. With rows 3, 5 and 9 and a
// limit of 2, after 0 gives 3 and 5, and after 5 gives 9. When the result is false, *out may hold
// part of a page.
bool ServiceStore::kept_for(const std::string& receiver, int64_t after, size_t limit,
                            std::vector<KeptMessage>* out) {
    std::vector<KeptMessage>& messages = *out;
    messages.clear();
    Statement select(db_, "SELECT id, call, from_uri, content_type, date, body, real_sender, "
                          "sender, sender_call, sender_cseq, cseq FROM kept WHERE receiver = ? AND "
                          "id > ? ORDER BY id LIMIT ?");
    select.bind(1, receiver).bind(2, after).bind(3, static_cast<int64_t>(limit));
    while (select.row()) {
        // The fields are filled by position, with the receiver put in second because the SELECT
        // leaves it out; a new column belongs at the end of both.
        messages.push_back({select.number(0), receiver, static_cast<int>(select.number(1)),
                            select.text(2), select.text(3), select.text(4), select.text(5),
                            select.text(6), select.text(7), static_cast<int>(select.number(8)),
                            static_cast<int>(select.number(9)),
                            static_cast<int>(select.number(10))});
    }
    return select.done();
}

// sqlite3_changes speaks of the latest statement that changed rows, so it is asked straight after
// the DELETE.
bool ServiceStore::forget(int64_t id) {
    // Removing nothing is an error too: the row was already gone.
    return Statement(db_, "DELETE FROM kept WHERE id = ?").bind(1, id).run() &&
           sqlite3_changes(db_) == 1;
}

std::vector<MailboxQuota::Charge> ServiceStore::kept_charges() {
    // Summed by the rule of MailboxQuota::charge_of.
    std::vector<MailboxQuota::Charge> charges;
    // length counts characters in a text but bytes in a blob, hence the casts: "é" in UTF-8 is one
    // character and two bytes. Each row is the sum for one receiver and one charged sender, who is
    // real_sender when there is one and from_uri otherwise.
    Statement select(db_, "SELECT receiver, CASE WHEN real_sender != '' THEN real_sender ELSE "
                          "from_uri END AS charged, sum(length(CAST(body AS BLOB)) + "
                          "length(CAST(content_type AS BLOB)) + length(CAST(from_uri AS BLOB)) + "
                          "length(CAST(real_sender AS BLOB))), count(*) FROM kept GROUP BY "
                          "receiver, charged");
    while (select.row()) {
        charges.push_back({select.text(0), select.text(1), static_cast<size_t>(select.number(2)),
                           static_cast<size_t>(select.number(3))});
    }
    return charges;
}

// Tells whether this very message is kept for the receiver already. All five values must match, so
// another body under the same call and CSeq counts as a different message. The index
// kept_by_sender covers the first three.
bool ServiceStore::keeps(const std::string& sender, int call, int cseq, const std::string& receiver,
                         const std::string& body) {
    Statement select(db_, "SELECT count(*) FROM kept WHERE sender = ? AND sender_call = ? AND "
                          "sender_cseq = ? AND receiver = ? AND body = ?");
    select.bind(1, sender)
        .bind(2, int64_t{call})
        .bind(3, int64_t{cseq})
        .bind(4, receiver)
        .bind(5, body);
    return select.row() && select.number(0) > 0;
}

// max over an empty table is NULL, and so is max(a, b) when either is NULL; the inner coalesce
// calls turn that into 0, the answer for a store that keeps nothing.
int ServiceStore::highest_kept_call() {
    // A relayed call may also be the call a kept message's sender sent it in.
    Statement select(db_, "SELECT max(coalesce((SELECT max(call) FROM kept), 0), coalesce((SELECT "
                          "max(sender_call) FROM kept), 0))");
    return select.row() ? static_cast<int>(select.number(0)) : 0;
}

// sqlite_sequence remembers ids whose rows are gone: after rows 1 to 9 have been kept and all
// forgotten, this still gives 9, so a caller that numbers on from here repeats none.
int64_t ServiceStore::highest_kept_id() {
    Statement select(db_, "SELECT max(coalesce((SELECT max(id) FROM kept), 0), coalesce((SELECT "
                          "seq FROM sqlite_sequence WHERE name = 'kept'), 0))");
    return select.row() ? select.number(0) : 0;
}

// Adds the record and trims the sender's history to the newest `keep` in one transaction. With
// keep 2 and rows 4 and 6 of that sender, a new row 9 pushes out 4; the rows of other senders are
// not touched.
bool ServiceStore::add_sms(const SmsRecord& sms, size_t keep) {
    return transaction([&] {
        return Statement(db_, "INSERT INTO sms (sender, receiver, kind, text) VALUES (?, ?, ?, ?)")
                   .bind(1, sms.from)
                   .bind(2, sms.to)
                   .bind(3, sms.kind)
                   .bind(4, sms.text)
                   .run() &&
               Statement(db_, "DELETE FROM sms WHERE sender = ?1 AND id NOT IN (SELECT id FROM sms "
                              "WHERE sender = ?1 ORDER BY id DESC LIMIT ?2)")
                   .bind(1, sms.from)
                   .bind(2, static_cast<int64_t>(keep))
                   .run();
    });
}

std::vector<SmsRecord> ServiceStore::sms() {
    std::vector<SmsRecord> records;
    Statement select(db_, "SELECT sender, receiver, kind, text FROM sms ORDER BY id");
    while (select.row()) {
        records.push_back({select.text(0), select.text(1), select.text(2), select.text(3)});
    }
    return records;
}

// An entry whose id is already stored is overwritten. The receivers go into one column as a JSON
// array; error_handler_t::replace puts a replacement character in place of invalid UTF-8, where
// dump would otherwise throw.
bool ServiceStore::save_schedule(const std::string& owner, const ScheduledSms& entry) {
    return Statement(db_, "INSERT OR REPLACE INTO schedules (id, owner, version, send_time, "
                          "message, receivers) VALUES (?, ?, ?, ?, ?, ?)")
        .bind(1, int64_t{entry.id})
        .bind(2, owner)
        .bind(3, int64_t{entry.version})
        .bind(4, entry.send_time)
        .bind(5, entry.message)
        .bind(6, nlohmann::json(entry.receivers)
                     .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
        .run();
}

// Unlike forget, an id that is not stored counts as success here.
bool ServiceStore::remove_schedule(int id) {
    return Statement(db_, "DELETE FROM schedules WHERE id = ?").bind(1, int64_t{id}).run();
}

std::map<std::string, std::vector<ScheduledSms>> ServiceStore::schedules() {
    std::map<std::string, std::vector<ScheduledSms>> book;
    Statement select(db_, "SELECT id, owner, version, send_time, message, receivers FROM "
                          "schedules ORDER BY id");
    // Ordering by id puts each user's entries in the order ScheduleBook numbered them.
    while (select.row()) {
        ScheduledSms entry;
        entry.id = static_cast<int>(select.number(0));
        entry.version = static_cast<int>(select.number(2));
        entry.send_time = select.text(3);
        entry.message = select.text(4);
        // With exceptions turned off, text that is not JSON gives a value that is no array; the
        // entry is then kept without receivers. Elements that are not strings are left out.
        const auto receivers = nlohmann::json::parse(select.text(5), nullptr, false);
        if (receivers.is_array()) {
            for (const auto& uri : receivers) {
                if (uri.is_string()) {
                    entry.receivers.push_back(uri.get<std::string>());
                }
            }
        }
        book[select.text(1)].push_back(std::move(entry));
    }
    return book;
}

bool ServiceStore::use_incremental_vacuum() {
    // 2 is INCREMENTAL. The mode of a file that has tables changes only with
    // a rebuild: once, for a store from before, at start.
    if (pragma_number("auto_vacuum") == 2) {
        return true;
    }
    // Setting the mode only asks for it and VACUUM carries it out, so the mode is read again to
    // see that it took. VACUUM cannot run inside a transaction.
    return exec("PRAGMA auto_vacuum=INCREMENTAL") && exec("VACUUM") &&
           pragma_number("auto_vacuum") == 2;
}

int64_t ServiceStore::pragma_number(const char* pragma) {
    Statement select(db_, (std::string("PRAGMA ") + pragma).c_str());
    return select.row() ? select.number(0) : -1;
}

// Counts the pages in use, not the size of the file, because SQLite fills free pages before it
// grows: 1000 pages with 200 free, at 4096 bytes each, give 800 * 4096 = 3276800.
int64_t ServiceStore::used_bytes() {
    const int64_t pages = pragma_number("page_count") - pragma_number("freelist_count");
    return pages * pragma_number("page_size");
}

bool ServiceStore::has_room(size_t adding) {
    if (byte_cap_ == INT64_MAX) {
        return true;
    }
    const int64_t used = used_bytes();
    // Filling the store exactly to the limit is allowed: with 999000 of 1000000 bytes used, 1000
    // more fit and 1001 do not. A negative `used` counts as no room.
    if (used >= 0 && used + static_cast<int64_t>(adding) <= byte_cap_) {
        return true;
    }
    log_refusal("store", "store full: %lld of %lld bytes in use, %zu more refused",
                static_cast<long long>(used), static_cast<long long>(byte_cap_), adding);
    return false;
}

int64_t ServiceStore::reclaim(int pages) {
    const int64_t free_before = pragma_number("freelist_count");
    if (free_before < kFewFreePages) {
        return 0; // a few pages are soon used again: not worth a write
    }
    Statement vacuum(db_, ("PRAGMA incremental_vacuum(" + std::to_string(pages) + ")").c_str());
    if (!vacuum.run()) {
        return 0;
    }
    // The file itself shrinks once the log is copied back into it.
    exec("PRAGMA wal_checkpoint(TRUNCATE)");
    return free_before - std::max<int64_t>(0, pragma_number("freelist_count"));
}
