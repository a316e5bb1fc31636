/*
 * Wraps one SQLite statement from prepare to finalize. Each bind() folds its result into ok_, so
 * after one failure the later binds are skipped and row() refuses to step. row() sets finished_
 * when stepping ends, with or without an error, which is why done() looks at ok_ as well. reset()
 * clears both flags and the bound values for another run.
 */
#include "store_statement.h"

#include <sqlite3.h>

#include <cstdio>

Statement::Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) {
        complain();
    }
}

Statement::~Statement() {
    sqlite3_finalize(statement_);
}

Statement& Statement::bind(int index, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the caller's string may be gone before
    // row() steps.
    ok_ = ok_ && statement_ != nullptr &&
          sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                            SQLITE_TRANSIENT) == SQLITE_OK;
    return *this;
}

Statement& Statement::bind(int index, int64_t value) {
    ok_ = ok_ && statement_ != nullptr && sqlite3_bind_int64(statement_, index, value) == SQLITE_OK;
    return *this;
}

bool Statement::row() {
    if (!ok_ || statement_ == nullptr) {
        return false;
    }
    const int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW) {
        return true;
    }
    if (result != SQLITE_DONE) {
        complain();
    }
    finished_ = true;
    return false;
}

void Statement::reset() {
    if (statement_ != nullptr) {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
        ok_ = true;
        finished_ = false;
    }
}

std::string Statement::text(int column) const {
    // The text is fetched before its byte count, because fetching may convert the value and change
    // its length. SQL NULL comes back as an empty string.
    const auto* bytes = sqlite3_column_text(statement_, column);
    return bytes != nullptr
               ? std::string(reinterpret_cast<const char*>(bytes),
                             static_cast<size_t>(sqlite3_column_bytes(statement_, column)))
               : std::string();
}

int64_t Statement::number(int column) const {
    return sqlite3_column_int64(statement_, column);
}

void Statement::complain() {
    ok_ = false;
    const int code = sqlite3_errcode(db_);
    if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) {
        // Nothing written from now on can be trusted to come back: say it loudly.
        fprintf(stderr,
                "pellio-service: STORE DAMAGED: %s: %s; requests that need it are "
                "answered 500 until it is repaired\n",
                sqlite3_db_filename(db_, "main"), sqlite3_errmsg(db_));
    } else {
        fprintf(stderr, "pellio-service: store: %s\n", sqlite3_errmsg(db_));
    }
}
