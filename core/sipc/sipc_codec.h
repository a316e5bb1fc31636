// Writing SIP-C messages to their wire text and reading them back.
#pragma once

#include "sipc/sipc_message.h"

#include <cstddef>
#include <cstdint>

namespace pellio {

// Wire text of the message (moves its first L header to the end of the
// list first). NULL when the message cannot be written faithfully: a request
// without method, a line beyond the formatting limit, or a CR, LF (or, in a
// name, a colon) inside a header that would change the framing.
char* sipc_serialize(SipcMessage* message);
// Whether a body of that many bytes is within the formatting limit: a text
// beyond it can never be written, so it is refused before it is accepted.
bool sipc_body_fits(size_t length);

// A complete message read from `text` (header block, empty line, body), or
// NULL when it is rejected or not complete.
SipcMessage* sipc_parse(const char* text);

// Why a header block was rejected.
enum class SipcReject {
    None,
    ShortStartLine, // fewer than three parts in the start line
    HeaderWithoutColon,
    MissingCallId,
    NulByte, // texts are NUL-terminated: a NUL inside would cut one short
};
const char* sipc_reject_text(SipcReject reason);

// Parses a header block (the text before its empty line, without the CR LF
// CR LF). On success the message has no body yet; body_length holds the L
// value (0 when absent, negative or not a number; at most INT32_MAX).
SipcMessage* sipc_parse_header_block(const char* block, size_t length, SipcReject* reason);

// What can still be read of a header block that holds a NUL byte: the block
// without its lines that hold one, parsed, as a message without body
// (body_length 0). NULL when the start line is among them or no I header is
// left. Lets a server answer a message it cannot take.
SipcMessage* sipc_parse_around_nul(const char* block, size_t length);

// The L value of a header block, read as far as its header lines can be
// read; -1 when it has none. Used to step over the body of a rejected message.
int64_t sipc_block_body_length(const char* block, size_t length);

} // namespace pellio
