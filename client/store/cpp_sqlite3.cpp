#include "store/cpp_sqlite3.h"

#include <sqlite3.h>

namespace {

constexpr int kClosedConnection = 1000; // not an SQLite code: our own failure
constexpr int kNoRow = 1001;
constexpr int kBadColumn = 1002;

// The connection holds the message of its latest failed call, so raise must come before further
// calls on it. Without a connection, the general text for the code is used.
[[noreturn]] void raise(sqlite3* db, int code) {
    throw CppSQLite3Exception(code, db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code));
}

} // namespace

CppSQLite3Exception::CppSQLite3Exception(int code, std::string message)
    : code_(code), message_(std::move(message)) {}

// Takes ownership of the statement; the connection is only borrowed, for error messages.
CppSQLite3Statement::CppSQLite3Statement(sqlite3* db, sqlite3_stmt* statement)
    : db_(db), statement_(statement) {}

CppSQLite3Statement::CppSQLite3Statement(CppSQLite3Statement&& other) noexcept
    : db_(other.db_), statement_(other.statement_) {
    // Leaves the moved-from object with null, which sqlite3_finalize ignores, so the statement is
    // finalized once.
    other.statement_ = nullptr;
}

CppSQLite3Statement::~CppSQLite3Statement() {
    sqlite3_finalize(statement_);
}

void CppSQLite3Statement::bind(int parameter, std::u16string_view text) {
    // The length is in bytes: five characters are passed as 10. SQLITE_TRANSIENT makes SQLite copy
    // the text, so the view need not outlive this call.
    const int code =
        sqlite3_bind_text16(statement_, parameter, text.data(),
                            static_cast<int>(text.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
    if (code != SQLITE_OK) {
        raise(db_, code);
    }
}

void CppSQLite3Statement::bind(int parameter, int value) {
    const int code = sqlite3_bind_int(statement_, parameter, value);
    if (code != SQLITE_OK) {
        raise(db_, code);
    }
}

bool CppSQLite3Statement::step() {
    const int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW) {
        return true;
    }
    if (code == SQLITE_DONE) {
        return false;
    }
    raise(db_, code);
}

void CppSQLite3Statement::reset() {
    sqlite3_reset(statement_);
}

void CppSQLite3Statement::check_column(int column) const {
    // sqlite3_data_count is 0 when no row is current, so reading before the first step or after
    // the last one also throws.
    if (column < 0 || column >= sqlite3_data_count(statement_)) {
        throw CppSQLite3Exception(kBadColumn, "column index outside the row");
    }
}

std::u16string CppSQLite3Statement::getStringField(int column) const {
    check_column(column);
    // The text is fetched before its size because this call may convert the value to UTF-16, and
    // the byte count must describe the converted text. An SQL NULL comes back as an empty string.
    const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(statement_, column));
    const int bytes = sqlite3_column_bytes16(statement_, column);
    return text != nullptr ? std::u16string(text, static_cast<size_t>(bytes) / sizeof(char16_t))
                           : std::u16string();
}

int CppSQLite3Statement::getIntField(int column) const {
    check_column(column);
    return sqlite3_column_int(statement_, column);
}

CppSQLite3DB::~CppSQLite3DB() {
    close();
}

void CppSQLite3DB::open(std::u16string_view path, int busy_ms) {
    close();
    const std::u16string terminated(path);
    const int code = sqlite3_open16(terminated.c_str(), &db_);
    if (code != SQLITE_OK) {
        const std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
        close();
        throw CppSQLite3Exception(code, message);
    }
    sqlite3_busy_timeout(db_, busy_ms);
}

void CppSQLite3DB::close() {
    if (db_ != nullptr) {
        // With close_v2, a connection that still has statements is released only after the last is
        // finalized, so statements may outlive this object.
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

sqlite3* CppSQLite3DB::require_open() const {
    if (db_ == nullptr) {
        throw CppSQLite3Exception(kClosedConnection, "the database is not open");
    }
    return db_;
}

CppSQLite3Statement CppSQLite3DB::compileStatement(std::u16string_view sql) {
    sqlite3* db = require_open();
    sqlite3_stmt* statement = nullptr;
    // The null tail pointer means that only the first statement in `sql` is compiled.
    const int code = sqlite3_prepare16_v2(
        db, sql.data(), static_cast<int>(sql.size() * sizeof(char16_t)), &statement, nullptr);
    if (code != SQLITE_OK) {
        sqlite3_finalize(statement);
        raise(db, code);
    }
    return CppSQLite3Statement(db, statement);
}

void CppSQLite3DB::execDML(std::u16string_view sql) {
    CppSQLite3Statement statement = compileStatement(sql);
    // Steps to the end so the statement completes; any rows it returns are discarded.
    while (statement.step()) {
    }
}

int CppSQLite3DB::execScalar(std::u16string_view sql) {
    CppSQLite3Statement statement = compileStatement(sql);
    if (!statement.step()) {
        throw CppSQLite3Exception(kNoRow, "the query returned no row");
    }
    // Reads the first column of the first row; further rows are never fetched.
    return statement.getIntField(0);
}
