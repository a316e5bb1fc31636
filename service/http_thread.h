// One cpp-httplib server (plain or TLS) listening on 127.0.0.1 on a thread
// of its own; stopped and joined when the object goes away.
#pragma once

#include <httplib.h>

#include <memory>
#include <thread>

class HttpThread {
public:
    explicit HttpThread(std::unique_ptr<httplib::Server> server);
    ~HttpThread();
    HttpThread(const HttpThread&) = delete;
    HttpThread& operator=(const HttpThread&) = delete;
    // Binds to the port (0 picks one); the port, or 0 on failure.
    int bind(int port);
    // Serves on the bound port; routes may still be added between bind and start.
    void start();
    httplib::Server& server() { return *server_; }

private:
    std::unique_ptr<httplib::Server> server_;
    int listener_ = -1;
    std::thread thread_;
};
