/*
 * Runs the service as a child process and learns from its output where to reach it. The
 * constructor makes the data folder, builds the command line and calls start(), which reads the
 * announced ports and then opens one control connection that every control() call shares. A
 * restart reuses the stored command with the learned ports written into it, so kill_hard() has to
 * come before start_again(). Output lines not consumed by start() or a test are copied to stderr
 * by drain_log().
 */
#include "support/service_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace {

// mkdtemp fills in the X's of the local array and returns a pointer to it; the returned string
// copies the name before the array goes away.
std::string fresh_folder() {
    char pattern[] = "/tmp/pellio-service-XXXXXX";
    const char* made = mkdtemp(pattern);
    return made != nullptr ? made : "/tmp";
}

// The launcher's words come first so that it runs the service as its own argument; `extra` comes
// last, after the data folder.
std::vector<std::string> service_command(const std::string& data_dir,
                                         const std::vector<std::string>& extra,
                                         const std::vector<std::string>& launcher) {
    std::vector<std::string> argv = launcher;
    for (const char* word : {PELLIO_SERVICE_BINARY, "--sipc-port", "0", "--nav-port", "0",
                             "--https-port", "0", "--control-port", "0", "--data-dir"}) {
        argv.emplace_back(word);
    }
    argv.push_back(data_dir);
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
}

int connect_local(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

ServiceProcess::ServiceProcess(const std::vector<std::string>& extra_arguments,
                               const std::vector<std::string>& launcher)
    : data_dir_(fresh_folder()) {
    // Built here and not in the initializer list: command_ is declared before data_dir_, so it
    // would be initialized before the folder name exists.
    command_ = service_command(data_dir_, extra_arguments, launcher);
    start();
}

void ServiceProcess::start() {
    // Zeroed first, so that an early return below leaves ready() false even after an earlier
    // successful start.
    sipc_port = nav_port = https_port = control_port = 0;
    process_ = std::make_unique<ChildProcess>(command_);
    start_lines_.clear();
    for (int announced = 0; announced < 4;) {
        const auto line = process_->read_line();
        if (!line) {
            return;
        }
        std::istringstream words(*line);
        std::string name;
        int port = 0;
        words >> name >> port;
        if (name != "sipc" && name != "nav" && name != "https" && name != "control") {
            // What the service says as it starts (of its store, say) is no port.
            fprintf(stderr, "pellio-service| %s\n", line->c_str());
            start_lines_.push_back(*line);
            continue;
        }
        ++announced;
        // The https line has a third word, the certificate path: "https 40123 /tmp/x.pem" sets
        // both port and certificate.
        if (name == "https") {
            words >> certificate;
        }
        (name == "sipc"    ? sipc_port
         : name == "nav"   ? nav_port
         : name == "https" ? https_port
                           : control_port) = port;
    }
    control_fd_ = connect_local(control_port);
}

void ServiceProcess::kill_hard() {
    if (control_fd_ >= 0) {
        close(control_fd_);
        control_fd_ = -1;
    }
    kill(process_->pid(), SIGKILL);
    process_->wait_exit();
    drain_log();
}

bool ServiceProcess::start_again() {
    // On the same ports, as a service that comes back would be.
    const std::pair<const char*, int> ports[] = {{"--sipc-port", sipc_port},
                                                 {"--nav-port", nav_port},
                                                 {"--https-port", https_port},
                                                 {"--control-port", control_port}};
    // Replaces the word after each port flag, so "--nav-port 0" becomes "--nav-port 40123". This
    // must precede start(), which clears the ports. Stopping one word short keeps i + 1 in range.
    for (size_t i = 0; i + 1 < command_.size(); ++i) {
        for (const auto& [flag, port] : ports) {
            if (command_[i] == flag) {
                command_[i + 1] = std::to_string(port);
            }
        }
    }
    start();
    return ready();
}

void ServiceProcess::drain_log() {
    // Whatever the service logged (a refusal, a sanitizer report) goes into the test's log.
    while (const auto line = process_->read_line(std::chrono::milliseconds(50))) {
        fprintf(stderr, "pellio-service| %s\n", line->c_str());
    }
}

ServiceProcess::~ServiceProcess() {
    if (control_fd_ >= 0) {
        close(control_fd_);
    }
    // Needs process_, so it runs before the reset; the files are removed only after that. rmdir
    // deletes only an empty folder, so a file not named here keeps it on disk.
    drain_log();
    process_.reset();
    for (const char* name : {"service-cert.pem", "service-key.pem", ".certificate.lock",
                             "service.db", "service.db-wal", "service.db-shm", "service.db.lock"}) {
        unlink((data_dir_ + "/" + name).c_str());
    }
    rmdir(data_dir_.c_str());
}

std::string ServiceProcess::sign_in_host() const {
    return "127.0.0.1:" + std::to_string(https_port);
}

std::string ServiceProcess::nav_host() const {
    return "127.0.0.1:" + std::to_string(nav_port);
}

std::string ServiceProcess::control(const std::string& command) {
    if (control_fd_ < 0 || !write_bytes(control_fd_, command + "\n")) {
        return {};
    }
    std::string answer;
    for (;;) {
        // One byte at a time, so nothing after the newline is taken from the next answer. An empty
        // read ends the answer with what has arrived.
        const std::string byte = read_bytes(control_fd_, 1);
        if (byte.empty() || byte == "\n") {
            return answer;
        }
        answer += byte;
    }
}

std::string ServiceProcess::control_until(const std::string& command, const std::string& expected,
                                          std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::string answer = control(command);
    while (answer != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        answer = control(command);
    }
    return answer;
}
