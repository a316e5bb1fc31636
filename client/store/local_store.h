// Each user's database: the contact-name cache and the chat history. One
// connection stays open while the store is used; before every operation the
// store checks that its path still names the file it has open (a removed
// file comes back new). Every operation turns any database error into its
// failure result and never lets an exception out.
#pragma once

#include "store/cpp_sqlite3.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Who a history line is from. Kept beside the MsgLog table (which older
// programs read and write as it always was), so a line stored without it
// (before the kind was kept, or by an older program) reads as Unknown: a
// person's line whose sender's name decides, or a send result when its
// sender is exactly one of the send result texts.
enum class EntryKind {
    Unknown = 0,
    Own = 1,    // the user's own line
    Peer = 2,   // the contact's, a group member's or a stranger's
    Status = 3, // a send result about an earlier line of the user's, which it repeats
    Unsent = 4, // a line of the user's that could not be sent at all
};

// The sender of a line telling a send result (also the words shown for it).
inline constexpr std::u16string_view kSendTimedOut = u"发送超时";
inline constexpr std::u16string_view kSentLate = u"自动重发OK";
inline constexpr std::u16string_view kSendFailed = u"发送失败";
inline constexpr std::u16string_view kSendLimited = u"发送数目限制";
bool is_send_result_text(std::u16string_view sender);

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
    EntryKind kind = EntryKind::Unknown;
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
    // `text` (without regard to case for Latin letters), newest first,
    // however far back they are.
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
    bool short_prefixes_ = false; // the index answers one- and two-character texts
};
