#include "http_thread.h"

#include "worker_pool.h"

#include <sys/socket.h>

namespace {

// Every request here is a few hundred bytes sent at once. A slow or silent
// client (TLS handshakes included) holds a worker for two seconds at most,
// there are enough workers that a few such clients do not stop the others,
// and no body is read past what a request can need. The workers grow to
// this many only while clients keep them busy.
constexpr size_t kMostWorkers = 128;
// The library listens with a backlog of 5: a burst of connections would make
// a good client's connect wait for a SYN retransmission (a second or more).
constexpr int kBacklog = 1024;
constexpr time_t kWaitSeconds = 2;
constexpr size_t kMaxBody = 64 * 1024;

} // namespace

HttpThread::HttpThread(std::unique_ptr<httplib::Server> server) : server_(std::move(server)) {
    server_->set_read_timeout(kWaitSeconds, 0);
    server_->set_write_timeout(kWaitSeconds, 0);
    server_->set_keep_alive_timeout(1);
    server_->set_payload_max_length(kMaxBody);
    server_->new_task_queue = [] {
        return new WorkerPool(WorkerPool::machine_workers(), kMostWorkers);
    };
    server_->set_socket_options([this](int socket) {
        httplib::default_socket_options(socket);
        listener_ = socket; // the listening socket is the only one made here
    });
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
    if (bound > 0 && listener_ >= 0) {
        listen(listener_, kBacklog); // listening again only changes the backlog
    }
    return bound > 0 ? bound : 0;
}

void HttpThread::start() {
    thread_ = std::thread([this] { server_->listen_after_bind(); });
}
