// What the history keeps beside the MsgLog table, built once per file and
// kept current by triggers, so the table itself stays as older programs
// wrote it: the lines of each conversation counted, and a trigram index of
// the texts for substring search (Chinese has no spaces to split words),
// kept by the triggers whichever program writes the lines, and who each
// line is from (MsgLogKind: one row per line that says).
// `PRAGMA user_version` says how far a file has come; each step upgrades
// one version in one transaction, so a file written before a step exists
// is brought up to date the first time it is opened.
#pragma once

#include "store/cpp_sqlite3.h"

namespace history_schema {

inline constexpr int kVersion = 4;

// The search index keys each line by its conversation (version 3): a
// conversation's lines are the index rows ID * 2^32 to ID * 2^32 + 2^32 - 1,
// newest first (the index row is ID * 2^32 + 2^32 - 1 - the line's rowid).
// From version 4 it answers texts of one and two characters too (see
// store/short_prefixes.h): each line is indexed with two U+FFFD after it.

// Brings the file (whose MsgLog table exists) up to kVersion. Throws
// CppSQLite3Exception when the database cannot be changed.
void upgrade(CppSQLite3DB& db);

} // namespace history_schema
