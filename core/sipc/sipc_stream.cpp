/*
 * Keeps one process-wide ReceiveBuffer and takes the queue lock around each append, cut and clear,
 * so that receiving and reading may happen on different threads.
 */
#include "sipc/sipc_stream.h"

#include "sipc/receive_buffer.h"

namespace pellio {

namespace {

ReceiveBuffer& engine_buffer() {
    static ReceiveBuffer buffer;
    return buffer;
}

} // namespace

// Not recursive: a thread that already holds it must not call the functions below, which lock it
// themselves.
std::mutex& sipc_queue_lock() {
    static std::mutex lock;
    return lock;
}

void sipc_append_received(const char* data, size_t length) {
    std::lock_guard guard(sipc_queue_lock());
    engine_buffer().append(data, length);
}

SipcMessage* sipc_next_message(bool* stream_error) {
    SipcMessage* message = nullptr;
    ReceiveBuffer::Cut cut;
    {
        std::lock_guard guard(sipc_queue_lock());
        cut = engine_buffer().next(&message);
    }
    if (stream_error != nullptr) {
        *stream_error = cut == ReceiveBuffer::Cut::StreamError;
    }
    return message;
}

void sipc_clear_received() {
    std::lock_guard guard(sipc_queue_lock());
    engine_buffer().clear();
}

} // namespace pellio
