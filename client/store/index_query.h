// What the history's search index is asked for a text: the lines it
// returns are the candidates, each then checked against the line itself.
#pragma once

#include <string>
#include <string_view>

namespace index_query {

// Every three-character piece of the text (characters, not UTF-16 units),
// all required; for a text of one or two characters, when the connection
// reads the prefix indexes (store/short_prefixes.h), the text as a prefix.
// Each is quoted (its quotes doubled), so no word reads as an operator.
// Empty when the index cannot answer: a text too short without the prefix
// indexes, or one that is not whole UTF-16 or holds a NUL (SQLite would
// cut or merge it differently from the lines); its lines are then read one
// by one.
std::u16string for_text(std::u16string_view text, bool short_prefixes);

} // namespace index_query
