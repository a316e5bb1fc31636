// A thin wrapper over SQLite's UTF-16 interface. Every failure (an SQLite
// error, a statement on a closed connection, a scalar query without a row,
// a column outside the row) throws CppSQLite3Exception.
#pragma once

#include <exception>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

class CppSQLite3Exception : public std::exception {
public:
    CppSQLite3Exception(int code, std::string message);
    int errorCode() const { return code_; }
    const char* errorMessage() const { return message_.c_str(); }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    int code_;
    std::string message_;
};

class CppSQLite3Statement {
public:
    CppSQLite3Statement(sqlite3* db, sqlite3_stmt* statement);
    CppSQLite3Statement(CppSQLite3Statement&& other) noexcept;
    CppSQLite3Statement(const CppSQLite3Statement&) = delete;
    CppSQLite3Statement& operator=(const CppSQLite3Statement&) = delete;
    ~CppSQLite3Statement();

    // Parameters are numbered from 1.
    void bind(int parameter, std::u16string_view text);
    void bind(int parameter, int value);
    // True when a row is ready, false when the statement is done.
    bool step();
    // Ready to run again (its bindings stay until bound anew).
    void reset();
    // Columns are numbered from 0; NULL reads as an empty text or 0.
    std::u16string getStringField(int column) const;
    int getIntField(int column) const;

private:
    void check_column(int column) const;
    sqlite3* db_;
    sqlite3_stmt* statement_;
};

class CppSQLite3DB {
public:
    static constexpr int kBusyTimeoutMs = 60000;

    CppSQLite3DB() = default;
    CppSQLite3DB(const CppSQLite3DB&) = delete;
    CppSQLite3DB& operator=(const CppSQLite3DB&) = delete;
    ~CppSQLite3DB();

    // Opens (creating) the file; a new file gets SQLite's UTF-16 encoding.
    // A write that finds the file locked by another waits up to `busy_ms`.
    void open(std::u16string_view path, int busy_ms = kBusyTimeoutMs);
    void close();
    bool isOpen() const { return db_ != nullptr; }
    sqlite3* handle() const { return db_; }

    void execDML(std::u16string_view sql);
    // Runs `work` in one write transaction: committed when it returns,
    // rolled back when it throws (the exception goes on).
    template <typename Work> void in_write_transaction(Work&& work) {
        execDML(u"begin immediate;");
        try {
            work();
            execDML(u"commit;");
        } catch (const CppSQLite3Exception&) {
            try {
                execDML(u"rollback;");
            } catch (const CppSQLite3Exception&) {
                // the transaction ended with the error already
            }
            throw;
        }
    }
    int execScalar(std::u16string_view sql);
    CppSQLite3Statement compileStatement(std::u16string_view sql);

private:
    sqlite3* require_open() const;
    sqlite3* db_ = nullptr;
};
