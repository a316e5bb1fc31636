#include "support/local_servers.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

// An end of stream or a socket error also counts as readable, because poll reports those unasked;
// the read that follows tells them apart. A timeout of 0 only looks.
bool readable(int fd, int timeout_ms) {
    pollfd entry{fd, POLLIN, 0};
    return poll(&entry, 1, timeout_ms) > 0;
}

} // namespace

// Port 0 lets the kernel choose and getsockname reads the choice back. After the close nothing
// reserves the port for the caller.
int free_local_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(0);
    socklen_t size = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

bool wait_for_port(int port, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = loopback(port);
        // A successful probe is a real connection, so a LocalServer behind the port counts it in
        // accepted().
        const bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        if (up) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The entries "." and ".." and the descriptor opendir itself holds are counted too, so compare two
// calls rather than reading one as exact.
int open_descriptor_count() {
    int count = 0;
    if (DIR* fds = opendir("/proc/self/fd")) {
        while (readdir(fds) != nullptr) {
            ++count;
        }
        closedir(fds);
    }
    return count;
}

long resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // For "VmRSS:   5120 kB", atol skips the blanks after the six-character label and stops at
        // the unit, giving 5120.
        if (line.rfind("VmRSS:", 0) == 0) {
            return atol(line.c_str() + 6);
        }
    }
    return -1;
}

std::string read_bytes(int fd, size_t length, std::chrono::milliseconds wait) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    char buffer[4096];
    while (got.size() < length) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        // The check on left must come first: a negative timeout would make poll wait without
        // limit.
        if (left <= 0 || !readable(fd, static_cast<int>(left))) {
            break;
        }
        // Asks for no more than is missing, so later bytes stay in the socket: with length 5000
        // and 4096 read, the next call takes at most 904.
        const ssize_t n = recv(fd, buffer, std::min(sizeof buffer, length - got.size()), 0);
        if (n <= 0) {
            break;
        }
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

bool write_bytes(int fd, const std::string& bytes) {
    // MSG_NOSIGNAL turns a write to a closed peer into false instead of a SIGPIPE that would end
    // the process. A partial send is false as well.
    return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

LocalServer::LocalServer(std::function<void(int fd)> serve) : serve_(std::move(serve)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = loopback(0);
    socklen_t size = sizeof address;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), size);
    listen(listener_, 8);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    // Started last, so the thread finds the listener already bound and listening.
    acceptor_ = std::thread([this] {
        while (!stop_.load()) {
            // The 50 ms limit lets the loop notice stop_; a blocking accept could hold up the
            // destructor's join.
            if (!readable(listener_, 50)) {
                continue;
            }
            const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            ++accepted_;
            // Only this thread touches workers_ until it is joined, so the vector needs no lock.
            // The worker closes fd, so serve must leave it open.
            workers_.emplace_back([this, fd] {
                serve_(fd);
                close(fd);
            });
        }
    });
}

LocalServer::~LocalServer() {
    stop_.store(true);
    // Once the acceptor has ended, workers_ can no longer grow. Each join then lasts until that
    // connection's serve returns.
    acceptor_.join();
    for (std::thread& worker : workers_) {
        worker.join();
    }
    close(listener_);
}

std::function<void(int)> echo_service() {
    return [](int fd) {
        char buffer[4096];
        // Five seconds of silence end the service, which also bounds how long an idle connection
        // delays the server's destructor.
        while (readable(fd, 5000)) {
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0 || send(fd, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n) {
                return;
            }
        }
    };
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, bool input) {
    int pipe_fds[2];
    int input_fds[2] = {-1, -1};
    // Close-on-exec keeps the original pipe ends out of the child; the copies made by dup2 lack
    // the flag and survive as its standard streams.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        return;
    }
    if (input && pipe2(input_fds, O_CLOEXEC) != 0) {
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
    if (input) {
        posix_spawn_file_actions_adddup2(&actions, input_fds[0], STDIN_FILENO);
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) {
        pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or read_line would not see the end of output once the
    // child has gone.
    close(pipe_fds[1]);
    output_ = pipe_fds[0];
    if (input) {
        close(input_fds[0]);
        input_ = input_fds[1];
    }
}

bool ChildProcess::write_input(const std::string& text) {
    return input_ >= 0 &&
           write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// Lines read on the way are consumed, including the match, so a later call searches only newer
// output.
bool ChildProcess::wait_for_line(const std::string& text, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const auto line = read_line(left);
        if (!line) {
            return false;
        }
        if (line->find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

int ChildProcess::wait_exit(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // Forgetting the reaped pid keeps the destructor from signalling an unrelated process
            // that has since received the same number.
            pid_ = -1;
            // A child ended by a signal yields 128 plus its number, so SIGKILL (9) gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        // SIGTERM gets about two seconds (100 tries of 20 ms) before SIGKILL; the last waitpid
        // blocks so that no zombie remains.
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    if (output_ >= 0) {
        close(output_);
    }
    if (input_ >= 0) {
        close(input_);
    }
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // Buffered lines are served before the clock is checked. A chunk "a\nb\nc" yields "a",
        // then "b", while "c" waits in pending_ for its newline.
        const size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0 || !readable(output_, static_cast<int>(left))) {
            return std::nullopt;
        }
        char buffer[1024];
        const ssize_t n = read(output_, buffer, sizeof buffer);
        if (n <= 0) {
            return std::nullopt;
        }
        pending_.append(buffer, static_cast<size_t>(n));
    }
}

bool program_available(const std::string& name) {
    const std::string command = "command -v " + name + " >/dev/null 2>&1";
    return system(command.c_str()) == 0;
}

bool peer_has_closed(int fd) {
    char byte = 0;
    if (!readable(fd, 0)) {
        return false;
    }
    // Closed with what we sent still unread, the peer resets instead.
    const ssize_t got = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return got == 0 || (got < 0 && errno == ECONNRESET);
}
