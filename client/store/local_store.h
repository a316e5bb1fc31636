// Each user's database: the contact-name cache and the chat history. One
// connection stays open while the store is used; before every operation the
// store checks that its path still names the file it has open (a removed
// file comes back new). Every operation turns any database error into its
// failure result and never lets an exception out.
#pragma once

#include "store/cpp_sqlite3.h"

#include <filesystem>
#include <string>
#include <vector>

struct MsgLogRow {
    int id; // the conversation: contact, group or the user's own
    std::u16string sender;
    int year;
    int month;
    int day;
    int hour;
    int minute;
    int second;
    std::u16string msg;
};

// Sender, "(", the time, ")" CR LF, then the message.
std::u16string history_entry_text(const MsgLogRow& row);

class CLocalStore {
public:
    int init(const std::filesystem::path& database);
    // A database in memory for this run alone (when the file cannot be used).
    int init_in_memory();
    // Lets go of the database; nothing is open until the next init.
    void close();
    bool in_memory() const { return memory_; }
    // How long a write waits for a lock another process holds (from the next opening).
    void set_busy_timeout(int milliseconds) { busy_ms_ = milliseconds; }
    // The SQLite code of the last failure (SQLITE_BUSY: another holds the lock).
    int last_error() const { return last_error_; }
    int begin_batch();
    int end_batch();

    int load_contact_cache(int id, std::u16string* local_name, std::u16string* nickname,
                           std::u16string* impresa);
    int save_contact_cache(int id, std::u16string_view local_name, std::u16string_view nickname,
                           std::u16string_view impresa);

    int append_history(const MsgLogRow& row);
    // All of them in one transaction, or none.
    int append_history(const std::vector<MsgLogRow>& rows);
    int count_history(int id);
    // Rows first_row (1-based) onwards, at most max_rows, in stored order.
    int history_page(int id, int first_row, int max_rows, std::u16string* text, int* rows);
    // The same rows as values.
    int history_rows(int id, int first_row, int max_rows, std::vector<MsgLogRow>* rows);
    int delete_history(int id);
    // The newest lines (at most max_rows) of a conversation that contain
    // `text` (without regard to case for Latin letters), newest first. A
    // text of one or two characters is looked for in the newest 5,000
    // lines only (the index holds pieces of three).
    int search_history(int id, std::u16string_view text, int max_rows,
                       std::vector<MsgLogRow>* rows);

private:
    enum class Table { BuddyInfo, MsgLog };
    // The open connection, (re)opened when the file at the path is not the one open.
    int open_at(const std::filesystem::path& database, bool memory);
    CppSQLite3DB& connection(Table table);
    CppSQLite3DB& ensured(Table table); // with its table made once per opening
    static void ensure_table(CppSQLite3DB& db, Table table);
    // Runs an operation; a database error makes it report 0 and drops the
    // connection so that the next operation starts afresh.
    template <typename Operation> int guarded(Operation&& operation);

    std::filesystem::path path_;
    bool memory_ = false;
    int busy_ms_ = CppSQLite3DB::kBusyTimeoutMs;
    int last_error_ = 0;
    CppSQLite3DB db_;
    unsigned long long device_ = 0;
    unsigned long long inode_ = 0;
    unsigned tables_ensured_ = 0; // the tables checked since the connection opened
};
