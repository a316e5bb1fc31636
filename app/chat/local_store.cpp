/*
 * Keeps a cache of contact names and the message history in one SQLite file. init() must come
 * first, since it sets the path that open() uses. After that, operations open a connection of
 * their own, make sure their table exists, do their work and close again. The exception is a
 * batch, whose open connection load_contact_cache() reuses for many lookups. Database errors are
 * caught inside each operation and turned into a return value of 0.
 */
#include "chat/local_store.h"

#include "platform/text_codec.h"

#include <sqlite3.h>

#include <cstdio>
#include <vector>

namespace {

std::u16string ascii(const char* text) {
    std::u16string out;
    for (; *text != '\0'; ++text) {
        // Going through unsigned char keeps a byte above 0x7F from being sign-extended: 0xE9
        // becomes 0x00E9, not 0xFFE9.
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*text)));
    }
    return out;
}

// Only an integer is ever formatted into a statement; names and messages are bound as parameters.
// A format must fit the 256-byte buffer with its number, or snprintf cuts the statement short.
std::u16string sql(const char* format, int id) {
    char text[256];
    snprintf(text, sizeof text, format, id);
    return ascii(text);
}

// Expects eight columns in a row from first_column: sender, year, month, day, hour, minute,
// second, message. The id comes from the caller, so a query need not select it.
MsgLogRow row_from(const CppSQLite3Statement& statement, int id, int first_column) {
    return MsgLogRow{id,
                     statement.getStringField(first_column),
                     statement.getIntField(first_column + 1),
                     statement.getIntField(first_column + 2),
                     statement.getIntField(first_column + 3),
                     statement.getIntField(first_column + 4),
                     statement.getIntField(first_column + 5),
                     statement.getIntField(first_column + 6),
                     statement.getStringField(first_column + 7)};
}

void append_entry(std::u16string* text, const MsgLogRow& row) {
    if (!text->empty()) {
        text->append(u"\r\n\r\n");
    }
    text->append(history_entry_text(row));
}

} // namespace

// Builds the layout shared by the chat page and the history viewer, with the message last. Only
// the clock is padded: sender Li on 5 March 2024 gives "Li(2024-3-5 09:07:02)", a line break, then
// the message.
std::u16string history_entry_text(const MsgLogRow& row) {
    char time[96];
    snprintf(time, sizeof time, "(%d-%d-%d %02d:%02d:%02d)\r\n", row.year, row.month, row.day,
             row.hour, row.minute, row.second);
    return row.sender + ascii(time) + row.msg;
}

void CLocalStore::open(CppSQLite3DB& db) const {
    // A database file removed while we run comes back empty, without the
    // write-ahead log of the removed one.
    std::error_code error;
    // A log left beside a new, empty database would not belong to it, so both side files go before
    // SQLite opens the path. The error_code overloads keep a file that is already absent from
    // throwing.
    if (!std::filesystem::exists(path_, error)) {
        std::filesystem::remove(path_.string() + "-wal", error);
        std::filesystem::remove(path_.string() + "-shm", error);
    }
    db.open(utf8_to_utf16(path_.string()));
    // Committed lines survive a crash of the program; closing does not
    // checkpoint, so a connection per operation stays cheap.
    sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    db.execDML(u"PRAGMA journal_mode=WAL;");
    // This setting belongs to the connection, not to the file, so it has to be repeated at each
    // open.
    db.execDML(u"PRAGMA synchronous=NORMAL;");
}

// Called again after each open and not just at start, because the file may have been removed in
// the meantime and come back empty.
void CLocalStore::ensure_table(CppSQLite3DB& db, Table table) {
    const bool buddy = table == Table::BuddyInfo;
    const std::u16string exists =
        buddy ? u"select count(*) from sqlite_master where type='table' and name='BuddyInfo'"
              : u"select count(*) from sqlite_master where type='table' and name='MsgLog'";
    if (db.execScalar(exists) == 0) {
        // ID is unique in BuddyInfo, one row per contact, but not in MsgLog, where each line of a
        // conversation repeats it. Code below reads and inserts by position, so the column order
        // must stay.
        db.execDML(buddy ? u"create table BuddyInfo(ID int UNIQUE, LocalName char, NickName char, "
                           u"Impresa char);"
                         : u"create table MsgLog(ID int, Sender char, Year int, Month int, Day "
                           u"int, Hour int, "
                           u"Minute int, Second int, Msg char);");
    }
    if (!buddy) {
        // Beside the table: lets a page be read without walking the whole conversation.
        db.execDML(u"create index if not exists MsgLogByID on MsgLog(ID);");
    }
}

int CLocalStore::init(const std::filesystem::path& database) {
    path_ = database;
    try {
        CppSQLite3DB db;
        open(db);
        ensure_table(db, Table::BuddyInfo);
        ensure_table(db, Table::MsgLog);
        return 1;
    } catch (const CppSQLite3Exception&) {
        return 0;
    }
}

// Keeps one connection open so that a run of load_contact_cache() calls pays for opening and the
// table check once. A second call while a batch is open changes nothing.
int CLocalStore::begin_batch() {
    if (batch_.isOpen()) {
        return 1;
    }
    try {
        open(batch_);
        ensure_table(batch_, Table::BuddyInfo);
        return 1;
    } catch (const CppSQLite3Exception&) {
        // Closed on failure too, so isOpen() is false and later loads fall back to a connection of
        // their own.
        batch_.close();
        return 0;
    }
}

int CLocalStore::end_batch() {
    batch_.close();
    return 1;
}

// The outputs are cleared first, so an unknown id returns 1 with empty strings, while 0 means the
// database failed.
int CLocalStore::load_contact_cache(int id, std::u16string* local_name, std::u16string* nickname,
                                    std::u16string* impresa) {
    local_name->clear();
    nickname->clear();
    impresa->clear();
    try {
        CppSQLite3DB own;
        CppSQLite3DB& db = batch_.isOpen() ? batch_ : own;
        if (!batch_.isOpen()) {
            open(own);
            ensure_table(own, Table::BuddyInfo);
        }
        // Declared after the connection, so it is destroyed, and the statement finalized, before
        // that connection closes.
        CppSQLite3Statement select =
            db.compileStatement(sql("select * from BuddyInfo where ID=%d;", id));
        // Column 0 is the ID, so the three names start at 1.
        if (select.step()) {
            *local_name = select.getStringField(1);
            *nickname = select.getStringField(2);
            *impresa = select.getStringField(3);
        }
        return 1;
    } catch (const CppSQLite3Exception&) {
        return 0;
    }
}

int CLocalStore::save_contact_cache(int id, std::u16string_view local_name,
                                    std::u16string_view nickname, std::u16string_view impresa) {
    try {
        CppSQLite3DB db;
        open(db);
        ensure_table(db, Table::BuddyInfo);
        // Checks for a row first because ID is unique and a second insert would be refused. Both
        // statements take the names in the same order, so the binds below serve either one.
        const bool known =
            db.compileStatement(sql("select * from BuddyInfo where ID=%d;", id)).step();
        CppSQLite3Statement write = db.compileStatement(
            known ? sql("update BuddyInfo set LocalName=?, NickName=?, Impresa=? where ID=%d;", id)
                  : sql("insert into BuddyInfo values (%d, ?, ?, ?);", id));
        write.bind(1, local_name);
        write.bind(2, nickname);
        write.bind(3, impresa);
        write.step();
        return 1;
    } catch (const CppSQLite3Exception&) {
        return 0;
    }
}

int CLocalStore::append_history(const MsgLogRow& row) {
    try {
        CppSQLite3DB db;
        open(db);
        ensure_table(db, Table::MsgLog);
        // Names no columns, so the values must follow the table's order. The id is already in the
        // text, which makes the sender parameter 1 and the message parameter 8.
        CppSQLite3Statement insert = db.compileStatement(
            sql("insert into MsgLog values (%d, ?, ?, ?, ?, ?, ?, ?, ?);", row.id));
        insert.bind(1, row.sender);
        insert.bind(2, row.year);
        insert.bind(3, row.month);
        insert.bind(4, row.day);
        insert.bind(5, row.hour);
        insert.bind(6, row.minute);
        insert.bind(7, row.second);
        insert.bind(8, row.msg);
        insert.step();
        return 1;
    } catch (const CppSQLite3Exception&) {
        return 0;
    }
}

// A failure also returns 0, so the caller cannot tell it from an empty conversation.
int CLocalStore::count_history(int id) {
    try {
        CppSQLite3DB db;
        open(db);
        ensure_table(db, Table::MsgLog);
        return db.execScalar(sql("select count(*) from MsgLog where ID=%d;", id));
    } catch (const CppSQLite3Exception&) {
        return 0;
    }
}

// first_row counts from 1. Entries are joined into one text with a blank line between them, and
// rows receives how many there were, which is fewer than max_rows on the last page.
int CLocalStore::history_page(int id, int first_row, int max_rows, std::u16string* text,
                              int* rows) {
    text->clear();
    *rows = 0;
    try {
        CppSQLite3DB db;
        open(db);
        ensure_table(db, Table::MsgLog);
        if (max_rows <= 0) {
            return 1;
        }
        // Stored order is rowid order; the index on ID takes us to the page.
        CppSQLite3Statement page = db.compileStatement(
            sql("select Sender, Year, Month, Day, Hour, Minute, Second, Msg from MsgLog "
                "where ID=%d order by rowid limit ? offset ?;",
                id));
        page.bind(1, max_rows);
        // Row 21 with a limit of 10 skips 20 rows and reads 21 to 30; anything below 1 is treated
        // as the first row.
        page.bind(2, first_row > 1 ? first_row - 1 : 0);
        while (page.step()) {
            append_entry(text, row_from(page, id, 0));
            ++*rows;
        }
        return 1;
    } catch (const CppSQLite3Exception&) {
        // An error may come after some rows were added, so the partial page is discarded.
        text->clear();
        *rows = 0;
        return 0;
    }
}

// Removes only this conversation's lines; the cached names stay. Having nothing to delete still
// counts as success.
int CLocalStore::delete_history(int id) {
    try {
        CppSQLite3DB db;
        open(db);
        ensure_table(db, Table::MsgLog);
        db.execDML(sql("delete from MsgLog where ID=%d;", id));
        return 1;
    } catch (const CppSQLite3Exception&) {
        return 0;
    }
}
