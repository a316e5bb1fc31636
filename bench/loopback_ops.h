// A PlatformOps over a real TCP connection on 127.0.0.1 for the engine
// benchmarks: the benchmark holds the other end and plays the service.
#pragma once

#include <string>

class LoopbackLink {
public:
    // Listens, connects the core's side and accepts the peer's side.
    LoopbackLink();
    ~LoopbackLink();
    LoopbackLink(const LoopbackLink&) = delete;
    LoopbackLink& operator=(const LoopbackLink&) = delete;

    // Installs the core's side as the engine's PlatformOps (before pl_init).
    void install();
    // Peer side: reads until `count` bytes have arrived; false on error.
    bool peer_read(std::string& into, size_t count);
    bool peer_write(const std::string& bytes);

private:
    int listener_ = -1;
    int peer_ = -1;
};
