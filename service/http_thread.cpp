#include "http_thread.h"

namespace {

// Every request here is a few hundred bytes sent at once. A slow or silent
// client (TLS handshakes included) holds a worker for two seconds at most,
// there are enough workers that a few such clients do not stop the others,
// and no body is read past what a request can need.
constexpr size_t kWorkers = 64;
constexpr time_t kWaitSeconds = 2;
constexpr size_t kMaxBody = 64 * 1024;

} // namespace

HttpThread::HttpThread(std::unique_ptr<httplib::Server> server) : server_(std::move(server)) {
    server_->set_read_timeout(kWaitSeconds, 0);
    server_->set_write_timeout(kWaitSeconds, 0);
    server_->set_keep_alive_timeout(1);
    server_->set_payload_max_length(kMaxBody);
    server_->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
}

HttpThread::~HttpThread() {
    server_->stop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

int HttpThread::bind(int port) {
    const int bound = port == 0 ? server_->bind_to_any_port("127.0.0.1")
                                : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
    return bound > 0 ? bound : 0;
}

void HttpThread::start() {
    thread_ = std::thread([this] { server_->listen_after_bind(); });
}
