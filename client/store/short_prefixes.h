// Searching one- and two-character texts through the trigram index.
//
// The index keeps, beside its three-character pieces, the first one and
// the first two characters of every piece (its prefix indexes), and every
// line is indexed with two padding characters (U+FFFD) after it, so that each
// character and each pair of characters of a line begins some piece. The
// built-in trigram tokenizer turns a query shorter than a piece into
// nothing; on our connection a tokenizer of the same name stands in front
// of it: lines and ordinary queries go to the built-in one unchanged (the
// index stays what any other program writes), and a prefix query of one or
// two characters becomes those characters, folded as the built-in folds
// them, which FTS5 then reads from the prefix index of that length.
#pragma once

struct sqlite3;

namespace short_prefixes {

// Puts the stand-in in front of the built-in trigram tokenizer on this
// connection; before the search index is first used on it. False when
// FTS5 or its trigram tokenizer is missing (short texts are then read line
// by line).
bool enable(sqlite3* db);

} // namespace short_prefixes
