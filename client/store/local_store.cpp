#include "store/local_store.h"

#include "settings/private_files.h"
#include "store/history_schema.h"
#include "store/index_query.h"
#include "store/short_prefixes.h"
#include "text/text_codec.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>
#include <vector>

namespace {

std::u16string ascii(const char* text) {
    std::u16string out;
    for (; *text != '\0'; ++text) {
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*text)));
    }
    return out;
}

std::u16string sql(const char* format, int id) {
    char text[512];
    snprintf(text, sizeof text, format, id);
    return ascii(text);
}

// The kind column of a read: the line's kept kind, or 0 when none was kept.
EntryKind read_kind(const CppSQLite3Statement& statement, int column,
                    const std::u16string& sender) {
    const int kept = statement.getIntField(column);
    if (kept >= static_cast<int>(EntryKind::Own) && kept <= static_cast<int>(EntryKind::Unsent)) {
        return static_cast<EntryKind>(kept);
    }
    // Not kept (or not known to this program): a send result by its text.
    return is_send_result_text(sender) ? EntryKind::Status : EntryKind::Unknown;
}

// The columns a read selects: the row's, then its kind (null when none was kept).
constexpr const char* kRowColumns =
    "m.Sender, m.Year, m.Month, m.Day, m.Hour, m.Minute, m.Second, m.Msg, k.Kind";
constexpr const char* kWithKind = "left join MsgLogKind k on k.Line = m.rowid";

// "select" the columns, then `rest` with the kind's join for its %s and `id` for its %d.
std::u16string rows_query(const char* rest, int id) {
    char text[768];
    snprintf(text, sizeof text, rest, kWithKind, id);
    return ascii("select ") + ascii(kRowColumns) + ascii(" ") + ascii(text);
}

MsgLogRow row_from(const CppSQLite3Statement& statement, int id, int first_column) {
    MsgLogRow row{id,
                  statement.getStringField(first_column),
                  statement.getIntField(first_column + 1),
                  statement.getIntField(first_column + 2),
                  statement.getIntField(first_column + 3),
                  statement.getIntField(first_column + 4),
                  statement.getIntField(first_column + 5),
                  statement.getIntField(first_column + 6),
                  statement.getStringField(first_column + 7)};
    row.kind = read_kind(statement, first_column + 8, row.sender);
    return row;
}

// Up to this many rows are skipped by walking forwards.
constexpr int kForwardSkip = 2000;
// Any text is looked for in this many newest lines before the index is asked.
constexpr int kFirstLook = 200;

void read_rows(CppSQLite3DB& db, int id, std::u16string_view order, int limit, int offset,
               std::vector<MsgLogRow>* rows) {
    CppSQLite3Statement select =
        db.compileStatement(rows_query("from MsgLog m %s where m.ID=%d order by m.rowid ", id) +
                            std::u16string(order) + u" limit ? offset ?;");
    select.bind(1, limit);
    select.bind(2, offset);
    while (select.step()) {
        rows->push_back(row_from(select, id, 0));
    }
}

// The lines of a conversation, as the triggers keep them.
int kept_count(CppSQLite3DB& db, int id) {
    CppSQLite3Statement select =
        db.compileStatement(sql("select Rows from MsgLogCount where ID=%d;", id));
    return select.step() ? select.getIntField(0) : 0;
}

// Latin capitals as small letters, as LIKE compares; nothing else changes.
char16_t fold(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

std::u16string folded(std::u16string_view text) {
    std::u16string out(text);
    std::transform(out.begin(), out.end(), out.begin(), fold);
    return out;
}

// Whether `line` holds `needle` (already folded), Latin letters of any case.
bool holds_folded(std::u16string_view line, std::u16string_view needle) {
    return std::search(line.begin(), line.end(), needle.begin(), needle.end(),
                       [](char16_t a, char16_t b) { return fold(a) == b; }) != line.end();
}

// The lines among the newest `lines` (all when negative) of a conversation
// that hold `needle` (folded), newest first, until `max_rows` are found.
void scan_newest(CppSQLite3DB& db, int id, std::u16string_view needle, int lines, int max_rows,
                 std::vector<MsgLogRow>* rows) {
    CppSQLite3Statement select = db.compileStatement(
        rows_query("from MsgLog m %s where m.ID=%d order by m.rowid desc limit ?1;", id));
    select.bind(1, lines);
    while (static_cast<int>(rows->size()) < max_rows && select.step()) {
        if (holds_folded(select.getStringField(7), needle)) {
            rows->push_back(row_from(select, id, 0));
        }
    }
}

// The text anywhere in a line, its own % and _ taken as they are.
std::u16string like_pattern(std::u16string_view text) {
    std::u16string pattern = u"%";
    for (const char16_t c : text) {
        if (c == u'%' || c == u'_' || c == u'\\') {
            pattern.push_back(u'\\');
        }
        pattern.push_back(c);
    }
    return pattern + u"%";
}

void append_entry(std::u16string* text, const MsgLogRow& row) {
    if (!text->empty()) {
        text->append(u"\r\n\r\n");
    }
    text->append(history_entry_text(row));
}

} // namespace

bool is_send_result_text(std::u16string_view sender) {
    return sender == kSendTimedOut || sender == kSentLate || sender == kSendFailed ||
           sender == kSendLimited;
}

std::u16string history_entry_text(const MsgLogRow& row) {
    char time[96];
    snprintf(time, sizeof time, "(%d-%d-%d %02d:%02d:%02d)\r\n", row.year, row.month, row.day,
             row.hour, row.minute, row.second);
    return row.sender + ascii(time) + row.msg;
}

CppSQLite3DB& CLocalStore::connection(Table table) {
    if (memory_) {
        if (!db_.isOpen()) {
            db_.open(u":memory:", busy_ms_);
            short_prefixes_ = short_prefixes::enable(db_.handle());
            tables_ensured_ = 0;
        }
        return ensured(table);
    }
    if (path_.empty()) {
        throw CppSQLite3Exception(SQLITE_CANTOPEN, "no database is open");
    }
    struct stat file {};
    const bool exists = stat(path_.c_str(), &file) == 0;
    if (!db_.isOpen() || !exists || file.st_dev != device_ || file.st_ino != inode_) {
        db_.close();
        if (!exists) {
            // A removed database comes back empty, without the log of the old one.
            std::error_code ignored;
            std::filesystem::remove(path_.string() + "-wal", ignored);
            std::filesystem::remove(path_.string() + "-shm", ignored);
        }
        // Created for the user alone; SQLite gives its log files the same mode.
        if (!ensure_private_file(path_)) {
            throw CppSQLite3Exception(SQLITE_CANTOPEN, "the database file cannot be created");
        }
        db_.open(utf8_to_utf16(path_.string()), busy_ms_);
        // Before the search index is first touched on this connection.
        short_prefixes_ = short_prefixes::enable(db_.handle());
        // Write-ahead log: a committed line survives a crash of the program
        // without waiting for the disk on every line.
        db_.execDML(u"PRAGMA journal_mode=WAL;");
        db_.execDML(u"PRAGMA synchronous=NORMAL;");
        if (stat(path_.c_str(), &file) != 0) {
            db_.close();
            throw CppSQLite3Exception(SQLITE_CANTOPEN, "the database file vanished");
        }
        device_ = file.st_dev;
        inode_ = file.st_ino;
        tables_ensured_ = 0;
    }
    return ensured(table);
}

CppSQLite3DB& CLocalStore::ensured(Table table) {
    // Once per opening: a file that went away comes back through the reopen.
    const unsigned bit = table == Table::BuddyInfo ? 1u : 2u;
    if ((tables_ensured_ & bit) == 0) {
        ensure_table(db_, table);
        tables_ensured_ |= bit;
    }
    return db_;
}

void CLocalStore::ensure_table(CppSQLite3DB& db, Table table) {
    const bool buddy = table == Table::BuddyInfo;
    const std::u16string exists =
        buddy ? u"select count(*) from sqlite_master where type='table' and name='BuddyInfo'"
              : u"select count(*) from sqlite_master where type='table' and name='MsgLog'";
    if (db.execScalar(exists) == 0) {
        db.execDML(buddy ? u"create table BuddyInfo(ID int UNIQUE, LocalName char, NickName char, "
                           u"Impresa char);"
                         : u"create table MsgLog(ID int, Sender char, Year int, Month int, Day "
                           u"int, Hour int, "
                           u"Minute int, Second int, Msg char);");
    }
    if (!buddy) {
        // Beside the table: pages, counts and search without walking the conversation.
        history_schema::upgrade(db);
    }
}

template <typename Operation> int CLocalStore::guarded(Operation&& operation) {
    try {
        last_error_ = 0;
        return operation();
    } catch (const CppSQLite3Exception& error) {
        last_error_ = error.errorCode();
        if (!memory_) {
            db_.close(); // the next operation opens afresh; a database in memory stays
        }
        return 0;
    }
}

int CLocalStore::init(const std::filesystem::path& database) {
    return open_at(database, false);
}

int CLocalStore::init_in_memory() {
    return open_at({}, true);
}

int CLocalStore::open_at(const std::filesystem::path& database, bool memory) {
    path_ = database;
    memory_ = memory;
    db_.close();
    return guarded([&] {
        connection(Table::BuddyInfo);
        connection(Table::MsgLog);
        return 1;
    });
}

void CLocalStore::close() {
    db_.close();
    path_.clear();
    memory_ = false;
}

// The connection is kept open anyway: a batch only makes sure it works.
int CLocalStore::begin_batch() {
    return guarded([&] {
        connection(Table::BuddyInfo);
        return 1;
    });
}

int CLocalStore::end_batch() {
    return 1;
}

int CLocalStore::load_contact_cache(int id, std::u16string* local_name, std::u16string* nickname,
                                    std::u16string* impresa) {
    local_name->clear();
    nickname->clear();
    impresa->clear();
    return guarded([&] {
        CppSQLite3DB& db = connection(Table::BuddyInfo);
        CppSQLite3Statement select =
            db.compileStatement(sql("select * from BuddyInfo where ID=%d;", id));
        if (select.step()) {
            *local_name = select.getStringField(1);
            *nickname = select.getStringField(2);
            *impresa = select.getStringField(3);
        }
        return 1;
    });
}

int CLocalStore::save_contact_cache(int id, std::u16string_view local_name,
                                    std::u16string_view nickname, std::u16string_view impresa) {
    return guarded([&] {
        CppSQLite3DB& db = connection(Table::BuddyInfo);
        const bool known =
            db.compileStatement(sql("select * from BuddyInfo where ID=%d;", id)).step();
        CppSQLite3Statement write = db.compileStatement(
            known ? sql("update BuddyInfo set LocalName=?, NickName=?, Impresa=? where ID=%d;", id)
                  : sql("insert into BuddyInfo values (%d, ?, ?, ?);", id));
        // Names from outside are kept at the length the service allows.
        write.bind(1, cut_to_utf8_bytes(local_name, kKeptNameBytes));
        write.bind(2, cut_to_utf8_bytes(nickname, kKeptNameBytes));
        write.bind(3, cut_to_utf8_bytes(impresa, kKeptNameBytes));
        write.step();
        return 1;
    });
}

int CLocalStore::append_history(const MsgLogRow& row) {
    return append_history(std::vector<MsgLogRow>{row});
}

int CLocalStore::append_history(const std::vector<MsgLogRow>& rows) {
    return guarded([&] {
        CppSQLite3DB& db = connection(Table::MsgLog);
        if (rows.empty()) {
            return 1;
        }
        CppSQLite3Statement insert =
            db.compileStatement(u"insert into MsgLog values (?, ?, ?, ?, ?, ?, ?, ?, ?);");
        CppSQLite3Statement insert_kind =
            db.compileStatement(u"insert into MsgLogKind values (last_insert_rowid(), ?);");
        db.in_write_transaction([&] {
            for (const MsgLogRow& row : rows) {
                insert.bind(1, row.id);
                insert.bind(2, row.sender);
                insert.bind(3, row.year);
                insert.bind(4, row.month);
                insert.bind(5, row.day);
                insert.bind(6, row.hour);
                insert.bind(7, row.minute);
                insert.bind(8, row.second);
                insert.bind(9, row.msg);
                insert.step();
                insert.reset();
                if (row.kind != EntryKind::Unknown) {
                    insert_kind.bind(1, static_cast<int>(row.kind));
                    insert_kind.step();
                    insert_kind.reset();
                }
            }
        });
        return 1;
    });
}

int CLocalStore::count_history(int id) {
    return guarded([&] { return kept_count(connection(Table::MsgLog), id); });
}

int CLocalStore::search_history(int id, std::u16string_view text, int max_rows,
                                std::vector<MsgLogRow>* rows) {
    rows->clear();
    return guarded([&] {
        CppSQLite3DB& db = connection(Table::MsgLog);
        if (text.empty() || max_rows <= 0) {
            return 1;
        }
        const std::u16string pieces = index_query::for_text(text, short_prefixes_);
        // A common text is in the newest lines: read them first. A text the
        // index cannot answer is looked for line by line, newest first, until
        // enough are found or the conversation ends, so nothing older is missed.
        scan_newest(db, id, folded(text), pieces.empty() ? -1 : kFirstLook, max_rows, rows);
        if (pieces.empty() || static_cast<int>(rows->size()) >= max_rows) {
            return 1;
        }
        rows->clear();
        // Lines of this conversation with every three-character piece of the
        // text (or, for a shorter text, a piece that begins with it), newest
        // first from the index (its rows of this conversation only), each
        // checked for the whole text, until enough are found.
        CppSQLite3Statement select = db.compileStatement(rows_query(
            "from MsgLogWords t cross join MsgLog m "
            "on m.rowid = ?4 * 4294967296 + 4294967295 - t.rowid %s where t.MsgLogWords match ?1 "
            "and t.rowid between ?4 * 4294967296 and ?4 * 4294967296 + 4294967295 "
            "and m.ID=%d and m.Msg like ?2 escape '\\' order by t.rowid limit ?3;",
            id));
        select.bind(1, pieces);
        select.bind(2, like_pattern(text));
        select.bind(3, max_rows);
        select.bind(4, id);
        while (select.step()) {
            rows->push_back(row_from(select, id, 0));
        }
        return 1;
    });
}

int CLocalStore::history_rows(int id, int first_row, int max_rows, std::vector<MsgLogRow>* rows) {
    rows->clear();
    return guarded([&] {
        CppSQLite3DB& db = connection(Table::MsgLog);
        if (max_rows <= 0) {
            return 1;
        }
        // Stored order is rowid order; the index on ID leads to the page.
        // Far from the start, the page is read backwards from the end.
        const int skip = first_row > 1 ? first_row - 1 : 0;
        if (skip <= kForwardSkip) {
            read_rows(db, id, u"asc", max_rows, skip, rows);
        } else {
            const int total = kept_count(db, id);
            const int last = std::min(total, skip + max_rows);
            if (last > skip) {
                read_rows(db, id, u"desc", last - skip, total - last, rows);
                std::reverse(rows->begin(), rows->end());
            }
        }
        return 1;
    });
}

int CLocalStore::history_page(int id, int first_row, int max_rows, std::u16string* text,
                              int* rows) {
    text->clear();
    *rows = 0;
    std::vector<MsgLogRow> page;
    if (history_rows(id, first_row, max_rows, &page) != 1) {
        return 0;
    }
    for (const MsgLogRow& row : page) {
        append_entry(text, row);
    }
    *rows = static_cast<int>(page.size());
    return 1;
}

int CLocalStore::delete_history(int id) {
    return guarded([&] {
        CppSQLite3DB& db = connection(Table::MsgLog);
        db.execDML(sql("delete from MsgLog where ID=%d;", id));
        return 1;
    });
}
