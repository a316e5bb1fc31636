/*
 * Converts between what a user typed and the body sent on the wire. Going out, the markup
 * characters become entities in one pass. Coming in, the library's markup stripper gets the body
 * first, and entities are read here only when it returns nothing or the same text.
 */
#include "text/chat_text.h"

#include "pellio/pellio.h"

#include <cstdlib>
#include <cstring>

namespace client {

namespace {

struct Entity {
    std::string_view written;
    char character;
};
constexpr Entity kEntities[] = {
    {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''},
};

// One pass from left to right, and the output is not scanned again: "&amp;lt;" becomes "&lt;", not
// "<". An unknown entity or a lone & is copied unchanged.
std::string unescaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == '&') {
            for (const Entity& entity : kEntities) {
                if (text.substr(i, entity.written.size()) == entity.written) {
                    out.push_back(entity.character);
                    i += entity.written.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) {
            out.push_back(text[i++]);
        }
    }
    return out;
}

} // namespace

std::string escape_chat_text(std::string_view typed) {
    std::string out;
    out.reserve(typed.size());
    for (const char c : typed) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

std::string plain_chat_text(const char* body) {
    if (body == nullptr) {
        return {};
    }
    char* plain = pl_msg_no_format(body);
    if (plain == nullptr) {
        return unescaped(body);
    }
    // The same text back: no Font fragment, a plain body whose entities are read here.
    std::string text = strcmp(plain, body) == 0 ? unescaped(body) : std::string(plain);
    // The buffer belongs to this function and is freed only after its text has been copied.
    free(plain);
    return text;
}

} // namespace client
