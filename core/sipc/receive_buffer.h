// Cuts a received SIP-C byte stream into messages. One growable buffer with
// a read position: appends copy once, and a message is cut in time linear in
// its size however finely it arrived. Not thread-safe; its owner locks.
#pragma once

#include "sipc/sipc_message.h"

#include <cstddef>
#include <string>

namespace pellio {

class ReceiveBuffer {
public:
    // Bounds that keep a hostile or broken peer from making us buffer without end.
    static constexpr size_t kMaxHeaderBlock = 64 * 1024;
    static constexpr size_t kMaxBody = 16 * 1024 * 1024;

    // Rejected only after report_rejected(): see there.
    enum class Cut { Message, NeedMore, StreamError, Rejected };

    ReceiveBuffer() = default;
    // A buffer with tighter bounds (a server's budget for a stranger).
    ReceiveBuffer(size_t max_header_block, size_t max_body)
        : max_header_block_(max_header_block), max_body_(max_body) {}
    ReceiveBuffer(const ReceiveBuffer&) = delete;
    ReceiveBuffer& operator=(const ReceiveBuffer&) = delete;
    ~ReceiveBuffer();

    void append(const char* data, size_t length);
    // The next complete message (owned by the caller) in *message. Malformed
    // messages are skipped with a log line. After StreamError the buffer
    // keeps answering StreamError until clear().
    Cut next(SipcMessage** message);
    void clear();
    // Bytes received and not yet cut.
    size_t pending() const { return data_.size() - read_; }
    // True while part of a message has arrived and its rest has not.
    bool inside_message() const { return pending() > 0 || head_ != nullptr || skip_ > 0; }
    // From now on a message skipped for a NUL byte is handed out as Rejected,
    // as far as it can be read (sipc_parse_around_nul; without its body), so
    // that a server can answer its sender instead of leaving it waiting.
    void report_rejected() { report_rejected_ = true; }
    // New bounds for what comes next (a server's budget once a client is known).
    void set_limits(size_t max_header_block, size_t max_body) {
        max_header_block_ = max_header_block;
        max_body_ = max_body;
    }

private:
    Cut fail(const char* why);
    void consume(size_t length);
    void compact();

    size_t max_header_block_ = kMaxHeaderBlock;
    size_t max_body_ = kMaxBody;
    std::string data_;
    size_t read_ = 0;             // start of the unread text in data_
    size_t scanned_ = 0;          // bytes after read_ already searched for the empty line
    SipcMessage* head_ = nullptr; // parsed header block whose body is awaited
    size_t skip_ = 0;             // body bytes of a rejected message still to drop
    bool failed_ = false;
    bool report_rejected_ = false;
};

} // namespace pellio
