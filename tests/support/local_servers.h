// Loopback servers and child processes for tests that cross real sockets.
// Every wait is bounded; everything stops when its object goes away.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

// A port on 127.0.0.1 that was free a moment ago.
int free_local_port();
// Waits until something accepts connections on the port.
bool wait_for_port(int port, std::chrono::milliseconds wait);
// Descriptors open in this process (to see that nothing leaks).
int open_descriptor_count();
// Resident memory of a process in KiB (VmRSS), -1 when it cannot be read.
long resident_kib(pid_t pid);
// Reads exactly `length` bytes from a socket, or what arrived within `wait`.
std::string read_bytes(int fd, size_t length,
                       std::chrono::milliseconds wait = std::chrono::seconds(3));
bool write_bytes(int fd, const std::string& bytes);

// Accepts connections on 127.0.0.1 and runs `serve` on each, one thread each.
class LocalServer {
public:
    explicit LocalServer(std::function<void(int fd)> serve);
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;
    int port() const { return port_; }
    int accepted() const { return accepted_.load(); }

private:
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::function<void(int)> serve_;
    std::thread acceptor_;
    std::vector<std::thread> workers_;
};

// Echoes every byte back.
std::function<void(int)> echo_service();

// A program started with arguments; its output is read line by line.
class ChildProcess {
public:
    // With `input`, the child's standard input is a pipe fed by write_input.
    explicit ChildProcess(const std::vector<std::string>& argv, bool input = false);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // The next line of standard output (and error), or nullopt after `wait`.
    std::optional<std::string> read_line(std::chrono::milliseconds wait = std::chrono::seconds(5));
    // Reads lines until one contains `text` (true), or until `wait` ends.
    bool wait_for_line(const std::string& text,
                       std::chrono::milliseconds wait = std::chrono::seconds(10));
    bool write_input(const std::string& text);
    // Waits for the child to end by itself; its exit status, or -1 after `wait`.
    int wait_exit(std::chrono::milliseconds wait = std::chrono::seconds(10));

private:
    pid_t pid_ = -1;
    int output_ = -1;
    int input_ = -1;
    std::string pending_;
};

// True when the program can be found on PATH.
bool program_available(const std::string& name);

// True when the other end of the socket has closed (a read sees the end
// or a reset).
bool peer_has_closed(int fd);
