#include "sipc/receive_buffer.h"

#include "sipc/sipc_codec.h"
#include "util/log.h"
#include "util/text.h"

#include <algorithm>
#include <cstring>

namespace pellio {

namespace {

constexpr char kEmptyLine[] = "\r\n\r\n";
constexpr size_t kEmptyLineLength = 4;
// Consumed text is moved out only when it is large and the larger part of
// the buffer, which keeps appends amortised linear.
constexpr size_t kCompactThreshold = 64 * 1024;

} // namespace

ReceiveBuffer::~ReceiveBuffer() {
    sipc_free(head_);
}

void ReceiveBuffer::append(const char* data, size_t length) {
    if (data == nullptr || length == 0 || failed_) {
        return;
    }
    compact();
    data_.append(data, length);
}

void ReceiveBuffer::clear() {
    data_.clear();
    read_ = 0;
    scanned_ = 0;
    skip_ = 0;
    sipc_free(head_);
    head_ = nullptr;
    failed_ = false;
}

// Only read_ needs adjusting, because scanned_ is counted from it. With 70000 of 130000 bytes read
// the rest is moved down; with 70000 of 200000 it stays. Pointers into data_ must not be used
// after this call.
void ReceiveBuffer::compact() {
    if (read_ == data_.size()) {
        data_.clear();
        read_ = 0;
    } else if (read_ >= kCompactThreshold && read_ * 2 >= data_.size()) {
        data_.erase(0, read_);
        read_ = 0;
    }
}

void ReceiveBuffer::consume(size_t length) {
    read_ += length;
    // The searched part shrinks with the text taken: 10 bytes searched and 4 consumed leave 6.
    scanned_ = scanned_ > length ? scanned_ - length : 0;
}

ReceiveBuffer::Cut ReceiveBuffer::fail(const char* why) {
    core_log(LogLevel::Error, "SIP-C stream unusable: %s", why);
    failed_ = true;
    sipc_free(head_);
    head_ = nullptr;
    return Cut::StreamError;
}

ReceiveBuffer::Cut ReceiveBuffer::next(SipcMessage** message) {
    *message = nullptr;
    if (failed_) {
        return Cut::StreamError;
    }
    for (;;) {
        if (skip_ > 0) {
            const size_t dropped = std::min(skip_, pending());
            consume(dropped);
            skip_ -= dropped;
            if (skip_ > 0) {
                return Cut::NeedMore;
            }
        }
        if (head_ != nullptr) {
            const auto wanted = static_cast<size_t>(head_->body_length);
            if (pending() < wanted) {
                return Cut::NeedMore;
            }
            const char* body = data_.data() + read_;
            if (memchr(body, '\0', wanted) != nullptr) {
                consume(wanted);
                if (report_rejected_) {
                    *message = head_;
                    head_ = nullptr;
                    return Cut::Rejected;
                }
                core_log(LogLevel::Warn, "malformed SIP-C message skipped: %s",
                         sipc_reject_text(SipcReject::NulByte));
                sipc_free(head_);
                head_ = nullptr;
                continue;
            }
            head_->body = text_dup_n(body, wanted);
            if (head_->body == nullptr) {
                return fail("out of memory for a message body");
            }
            consume(wanted);
            *message = head_;
            head_ = nullptr;
            return Cut::Message;
        }
        // Blank lines between messages are keep-alive padding, not a message.
        while (pending() >= 2 && data_[read_] == '\r' && data_[read_ + 1] == '\n') {
            consume(2);
        }
        const size_t from = read_ + (scanned_ >= kEmptyLineLength - 1 ? scanned_ - 3 : 0);
        const auto* found = static_cast<const char*>(
            memmem(data_.data() + from, data_.size() - from, kEmptyLine, kEmptyLineLength));
        if (found == nullptr) {
            scanned_ = pending();
            if (pending() > max_header_block_) {
                return fail("header block too long");
            }
            return Cut::NeedMore;
        }
        const char* block = data_.data() + read_;
        const auto block_length = static_cast<size_t>(found - block);
        if (block_length > max_header_block_) {
            return fail("header block too long");
        }
        SipcReject reason = SipcReject::None;
        SipcMessage* parsed = sipc_parse_header_block(block, block_length, &reason);
        if (parsed == nullptr) {
            // Step over the rejected message, its body too when its length is known.
            const int64_t body = sipc_block_body_length(block, block_length);
            SipcMessage* readable = report_rejected_ && reason == SipcReject::NulByte
                                        ? sipc_parse_around_nul(block, block_length)
                                        : nullptr;
            if (readable == nullptr) {
                core_log(LogLevel::Warn, "malformed SIP-C message skipped: %s",
                         sipc_reject_text(reason));
            }
            consume(block_length + kEmptyLineLength);
            if (body > static_cast<int64_t>(max_body_)) {
                sipc_free(readable);
                return fail("body too long");
            }
            skip_ = body > 0 ? static_cast<size_t>(body) : 0;
            if (readable != nullptr) {
                *message = readable;
                return Cut::Rejected;
            }
            continue;
        }
        consume(block_length + kEmptyLineLength);
        if (static_cast<size_t>(parsed->body_length) > max_body_) {
            sipc_free(parsed);
            return fail("body too long");
        }
        if (parsed->body_length == 0) {
            *message = parsed;
            return Cut::Message;
        }
        // The body's size is known now: make room once instead of growing in steps.
        compact();
        data_.reserve(data_.size() + static_cast<size_t>(parsed->body_length));
        head_ = parsed;
    }
}

} // namespace pellio
