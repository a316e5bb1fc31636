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
    // Binds (port 0 picks one) and starts serving; the port, or 0 on failure.
    int listen(int port);

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
};
