/*
 * Turns a search text into an FTS5 match expression by finding where its characters begin, then
 * quoting overlapping three-character windows and joining them with AND.
 */
#include "store/index_query.h"

#include <vector>

namespace index_query {

namespace {

// Has to equal the length of the trigram tokenizer's pieces, as kPiece in short_prefixes.cpp does.
constexpr size_t kPiece = 3;

bool high_surrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

bool low_surrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Where each character begins; empty when the text is not whole UTF-16 or holds a NUL.
std::vector<size_t> character_starts(std::u16string_view text) {
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\0' || low_surrogate(text[i])) {
            return {};
        }
        starts.push_back(i);
        if (high_surrogate(text[i])) {
            if (i + 1 == text.size() || !low_surrogate(text[i + 1])) {
                return {};
            }
            // Steps over the low half, so a pair counts as one character and no piece is cut
            // inside it.
            ++i;
        }
    }
    return starts;
}

void append_quoted(std::u16string* query, std::u16string_view text) {
    query->push_back(u'"');
    for (const char16_t c : text) {
        query->push_back(c);
        if (c == u'"') {
            query->push_back(u'"');
        }
    }
    query->push_back(u'"');
}

} // namespace

std::u16string for_text(std::u16string_view text, bool short_prefixes) {
    const std::vector<size_t> starts = character_starts(text);
    std::u16string query;
    // Covers an empty text as well as a rejected one.
    if (starts.empty()) {
        return query;
    }
    if (starts.size() < kPiece) {
        if (short_prefixes) {
            append_quoted(&query, text);
            // Outside the quotes the star asks for a prefix; inside them it would be text.
            query.push_back(u'*');
        }
        return query;
    }
    for (size_t k = 0; k + kPiece <= starts.size(); ++k) {
        // For "abcd" the pieces are "abc" and "bcd"; the last has no following start, so it ends
        // with the text.
        const size_t end = k + kPiece < starts.size() ? starts[k + kPiece] : text.size();
        if (!query.empty()) {
            query += u" AND ";
        }
        append_quoted(&query, text.substr(starts[k], end - starts[k]));
    }
    return query;
}

} // namespace index_query
