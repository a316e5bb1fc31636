#include "http_thread.h"

HttpThread::HttpThread(std::unique_ptr<httplib::Server> server) : server_(std::move(server)) {}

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
