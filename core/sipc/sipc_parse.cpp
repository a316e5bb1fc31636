#include "sipc/sipc_codec.h"

#include "util/text.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace pellio {

namespace {

struct Slice {
    const char* text;
    size_t length;
};

// A lone CR is stepped over as ordinary text, and a CR as the very last byte is no line end
// because nothing follows it.
const char* find_crlf(const char* at, const char* end) {
    while (at < end) {
        const auto* cr = static_cast<const char*>(memchr(at, '\r', static_cast<size_t>(end - at)));
        if (cr == nullptr || cr + 1 >= end) {
            return nullptr;
        }
        if (cr[1] == '\n') {
            return cr;
        }
        at = cr + 1;
    }
    return nullptr;
}

// Walks the CR LF separated lines of a header block.
class LineCursor {
public:
    LineCursor(const char* block, size_t length) : at_(block), end_(block + length) {}

    // The last line may lack a CR LF, so it runs to end_ and at_ becomes null to mark the end:
    // "A\r\nB" gives A, then B, then false.
    bool take(Slice& line) {
        if (at_ == nullptr) {
            return false;
        }
        const char* crlf = find_crlf(at_, end_);
        line.text = at_;
        line.length = static_cast<size_t>((crlf != nullptr ? crlf : end_) - at_);
        at_ = crlf != nullptr ? crlf + 2 : nullptr;
        return true;
    }

    bool next_is_continuation() const {
        return at_ != nullptr && at_ < end_ && (*at_ == ' ' || *at_ == '\t');
    }

private:
    const char* at_;
    const char* end_;
};

size_t skip_blanks(const char* text, size_t length) {
    size_t i = 0;
    while (i < length && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    return i;
}

enum class HeaderStep { Header, End, NoColon };

// Reads the next header line and its continuation lines. A value that
// continues is joined in `joined`; otherwise it points into the block.
HeaderStep next_header(LineCursor& cursor, Slice& name, Slice& value, std::string& joined) {
    Slice line;
    // A line of two bytes or fewer ends the headers, and lines after it are not read.
    if (!cursor.take(line) || line.length <= 2) {
        return HeaderStep::End;
    }
    const auto* colon = static_cast<const char*>(memchr(line.text, ':', line.length));
    if (colon == nullptr) {
        return HeaderStep::NoColon;
    }
    // For "I: 7" the name is I, the rest is two bytes, one blank is skipped and the value is 7.
    name = {line.text, static_cast<size_t>(colon - line.text)};
    const char* rest = colon + 1;
    const size_t rest_length = line.length - name.length - 1;
    const size_t lead = skip_blanks(rest, rest_length);
    value = {rest + lead, rest_length - lead};
    if (!cursor.next_is_continuation()) {
        return HeaderStep::Header;
    }
    // Each continuation adds one blank and its text, so "a" continued by a tab and "b" becomes "a
    // b". The value then points into joined, which the next continued header overwrites, so the
    // caller must copy it first.
    joined.assign(value.text, value.length);
    while (cursor.next_is_continuation()) {
        cursor.take(line);
        const size_t skip = skip_blanks(line.text, line.length);
        joined.push_back(' ');
        joined.append(line.text + skip, line.length - skip);
    }
    value = {joined.data(), joined.size()};
    return HeaderStep::Header;
}

bool is_name(const Slice& name, char letter) {
    // Setting bit 0x20 lowers an ASCII letter, so L (0x4C) becomes l (0x6C); the letter to compare
    // must be lower case. The length test keeps an empty name from being read.
    return name.length == 1 && (name.text[0] | 0x20) == letter;
}

int body_length_of(const Slice& value) {
    const DecimalValue length = read_decimal(value.text, value.length);
    if (length.value <= 0) {
        return 0;
    }
    // A value of 3000000000 does not fit an int; as INT_MAX it stays too large for the default
    // body bound of ReceiveBuffer instead of wrapping.
    return length.value > INT_MAX ? INT_MAX : static_cast<int>(length.value);
}

SipcMessage* reject(SipcMessage* message, SipcReject why, SipcReject* reason) {
    sipc_free(message);
    if (reason != nullptr) {
        *reason = why;
    }
    return nullptr;
}

} // namespace

const char* sipc_reject_text(SipcReject reason) {
    switch (reason) {
    case SipcReject::None:
        return "accepted";
    case SipcReject::ShortStartLine:
        return "start line has fewer than three parts";
    case SipcReject::HeaderWithoutColon:
        return "header line without colon";
    case SipcReject::MissingCallId:
        return "no I header";
    case SipcReject::NulByte:
        return "NUL byte inside";
    }
    return "rejected";
}

SipcMessage* sipc_parse_header_block(const char* block, size_t length, SipcReject* reason) {
    if (reason != nullptr) {
        *reason = SipcReject::None;
    }
    SipcMessage* message = sipc_new();
    if (message == nullptr) {
        return nullptr;
    }
    if (memchr(block, '\0', length) != nullptr) {
        return reject(message, SipcReject::NulByte, reason);
    }
    LineCursor cursor(block, length);
    Slice start{block, 0};
    cursor.take(start);
    const char* start_end = start.text + start.length;
    const auto* blank1 = static_cast<const char*>(memchr(start.text, ' ', start.length));
    const auto* blank2 = blank1 != nullptr
                             ? static_cast<const char*>(memchr(
                                   blank1 + 1, ' ', static_cast<size_t>(start_end - blank1 - 1)))
                             : nullptr;
    if (blank2 == nullptr) {
        return reject(message, SipcReject::ShortStartLine, reason);
    }
    const size_t first_length = static_cast<size_t>(blank1 - start.text);
    const Slice second{blank1 + 1, static_cast<size_t>(blank2 - blank1 - 1)};
    if (memmem(start.text, first_length, "SIP", 3) != nullptr) {
        message->status = read_decimal_int32(second.text, second.length);
        message->target = text_dup_n(blank2 + 1, static_cast<size_t>(start_end - blank2 - 1));
    } else {
        message->target = text_dup_n(second.text, second.length);
    }

    const char* call_id = nullptr;
    const char* cseq = nullptr;
    const char* body_length = nullptr;
    SList** tail = &message->headers;
    std::string joined;
    Slice name;
    Slice value;
    HeaderStep step;
    while ((step = next_header(cursor, name, value, joined)) == HeaderStep::Header) {
        *tail = sipc_header_node(name.text, name.length, value.text, value.length);
        if (*tail == nullptr) {
            sipc_free(message);
            return nullptr;
        }
        const auto* header = static_cast<const SipcHeader*>((*tail)->data);
        tail = &(*tail)->next;
        if (is_name(name, 'i') && call_id == nullptr) {
            call_id = header->value;
        } else if (is_name(name, 'l') && body_length == nullptr) {
            body_length = header->value;
        } else if (is_name(name, 'q') && cseq == nullptr) {
            cseq = header->value;
        }
    }
    if (step == HeaderStep::NoColon) {
        return reject(message, SipcReject::HeaderWithoutColon, reason);
    }
    if (call_id == nullptr) {
        return reject(message, SipcReject::MissingCallId, reason);
    }
    message->call_id = read_decimal_int32(call_id, strlen(call_id));
    if (body_length != nullptr) {
        message->body_length = body_length_of({body_length, strlen(body_length)});
    }
    if (cseq != nullptr) {
        const char* blank = strchr(cseq, ' ');
        const size_t number_length =
            blank != nullptr ? static_cast<size_t>(blank - cseq) : strlen(cseq);
        message->cseq = read_decimal_int32(cseq, number_length);
        message->method = blank != nullptr ? text_dup(blank + 1) : nullptr;
    }
    return message;
}

int64_t sipc_block_body_length(const char* block, size_t length) {
    LineCursor cursor(block, length);
    Slice line;
    cursor.take(line);
    std::string joined;
    Slice name;
    Slice value;
    // A header line without a colon stops the scan, so an L behind it is not seen and the result
    // is -1. The value is not clamped here, so the caller must handle negative and very large
    // numbers.
    while (next_header(cursor, name, value, joined) == HeaderStep::Header) {
        if (is_name(name, 'l')) {
            return read_decimal(value.text, value.length).value;
        }
    }
    return -1;
}

SipcMessage* sipc_parse_around_nul(const char* block, size_t length) {
    LineCursor cursor(block, length);
    Slice line;
    std::string kept;
    while (cursor.take(line)) {
        if (memchr(line.text, '\0', line.length) == nullptr) {
            kept.append(kept.empty() ? "" : "\r\n").append(line.text, line.length);
        } else if (kept.empty()) {
            return nullptr; // the start line
        }
    }
    SipcMessage* message = sipc_parse_header_block(kept.data(), kept.size(), nullptr);
    if (message != nullptr) {
        message->body_length = 0;
    }
    return message;
}

SipcMessage* sipc_parse(const char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    const char* end = strstr(text, "\r\n\r\n");
    if (end == nullptr) {
        return nullptr;
    }
    SipcMessage* message = sipc_parse_header_block(text, static_cast<size_t>(end - text), nullptr);
    if (message == nullptr || message->body_length == 0) {
        return message;
    }
    const char* body = end + 4;
    const size_t wanted = static_cast<size_t>(message->body_length);
    // strnlen stops at the terminator, so 6 bytes after the empty line with an L of 10 are refused
    // as incomplete without reading past the text. Bytes beyond the L count are ignored.
    if (strnlen(body, wanted) < wanted) {
        sipc_free(message);
        return nullptr;
    }
    message->body = text_dup_n(body, wanted);
    if (message->body == nullptr) {
        sipc_free(message);
        return nullptr;
    }
    return message;
}

} // namespace pellio
