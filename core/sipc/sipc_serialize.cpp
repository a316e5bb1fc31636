/*
 * Turns a SipcMessage into one malloc'd, NUL-terminated buffer holding the start line, headers,
 * blank line and body. sipc_serialize builds the start line, reorders the message's own header
 * list, measures the result and only then allocates and copies. The measuring and copying passes
 * must count the same bytes, because the copy does no bounds checks. Failure is a null result, and
 * by then the caller's header list may already have been reordered.
 */
#include "sipc/sipc_codec.h"

#include "util/log.h"
#include "util/text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pellio {

namespace {

constexpr char kVersion[] = "SIP-C/2.0";

bool has_line_break(const char* text) {
    return strpbrk(text, "\r\n") != nullptr;
}

bool refuse(const char* why) {
    core_log(LogLevel::Warn, "SIP-C message not written: %s", why);
    return false;
}

// L is always the last header on the wire: the first L pair moves to the tail.
void move_length_last(SipcMessage* message) {
    // Walking by the address of each link lets the head node be unlinked like one in the middle.
    for (SList** link = &message->headers; *link != nullptr; link = &(*link)->next) {
        const auto* header = static_cast<const SipcHeader*>((*link)->data);
        if (text_casecmp(header->name, "L") == 0) {
            SList* node = *link;
            if (node->next == nullptr) {
                return;
            }
            *link = node->next;
            // Cut before relinking: with its old successor still attached, the node would close
            // the list into a ring.
            node->next = nullptr;
            // The moved node had a successor, so the list is not empty and has a tail to link to.
            slist_last(message->headers)->next = node;
            return;
        }
    }
}

// Checks every piece against the framing and the formatting limit and
// returns the total wire length through `total`.
bool measure(const SipcMessage* message, size_t start_line_length, size_t* total) {
    size_t length = start_line_length;
    for (const SList* node = message->headers; node != nullptr; node = node->next) {
        const auto* header = static_cast<const SipcHeader*>(node->data);
        // A colon in a name would shift the split between name and value; in a value it does no
        // harm and is let through.
        if (has_line_break(header->name) || strchr(header->name, ':') != nullptr ||
            has_line_break(header->value)) {
            return refuse("header name or value would break the framing");
        }
        // Two bytes for the colon and space, two for the line break: L with value 12 takes 1 + 2 +
        // 2 + 2 = 7.
        const size_t line = strlen(header->name) + 2 + strlen(header->value) + 2;
        if (line > kTextFormatLimit) {
            return refuse("header line too long");
        }
        length += line;
    }
    // A null body or a length of zero or less counts as no body; the copy in sipc_serialize tests
    // the same condition and has to stay in step.
    const size_t body = (message->body != nullptr && message->body_length > 0)
                            ? static_cast<size_t>(message->body_length)
                            : 0;
    if (!sipc_body_fits(body)) {
        return refuse("body too long");
    }
    *total = length + 2 + body;
    return true;
}

char* append(char* out, const char* text, size_t length) {
    memcpy(out, text, length);
    return out + length;
}

} // namespace

bool sipc_body_fits(size_t length) {
    return length + 2 <= kTextFormatLimit;
}

char* sipc_serialize(SipcMessage* message) {
    if (message == nullptr) {
        return nullptr;
    }
    char* start_line = nullptr;
    // A non-zero status makes this a response, and method and target are then neither checked nor
    // used.
    if (message->status != 0) {
        start_line = text_printf("%s %d OK\r\n", kVersion, message->status);
    } else if (message->method == nullptr || has_line_break(message->method) ||
               (message->target != nullptr && has_line_break(message->target))) {
        refuse("request without a usable method or target");
        return nullptr;
    } else {
        start_line = text_printf("%s %s %s\r\n", message->method,
                                 message->target != nullptr ? message->target : "", kVersion);
    }
    if (start_line == nullptr) {
        return nullptr;
    }
    move_length_last(message);

    const size_t start_length = strlen(start_line);
    size_t total = 0;
    // The extra byte is for the terminator, which the measured total leaves out.
    char* wire =
        measure(message, start_length, &total) ? static_cast<char*>(malloc(total + 1)) : nullptr;
    if (wire != nullptr) {
        char* out = append(wire, start_line, start_length);
        for (const SList* node = message->headers; node != nullptr; node = node->next) {
            const auto* header = static_cast<const SipcHeader*>(node->data);
            out = append(out, header->name, strlen(header->name));
            out = append(out, ": ", 2);
            out = append(out, header->value, strlen(header->value));
            out = append(out, "\r\n", 2);
        }
        out = append(out, "\r\n", 2);
        if (message->body != nullptr && message->body_length > 0) {
            out = append(out, message->body, static_cast<size_t>(message->body_length));
        }
        *out = '\0';
    }
    free(start_line);
    return wire;
}

} // namespace pellio
