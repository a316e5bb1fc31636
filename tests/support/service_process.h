// pellio-service started for one test on free ports, with its control
// interface and a data folder of its own (its certificate and store);
// stopped and cleaned up when the object goes away. It can be killed and
// started again on the same folder.
#pragma once

#include "support/local_servers.h"

#include <memory>
#include <string>
#include <vector>

class ServiceProcess {
public:
    // `launcher` goes in front of the command (e.g. prlimit with its limits).
    explicit ServiceProcess(const std::vector<std::string>& extra_arguments = {},
                            const std::vector<std::string>& launcher = {});
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;
    ~ServiceProcess();

    // Every port was announced.
    bool ready() const {
        return sipc_port > 0 && nav_port > 0 && control_port > 0 && https_port > 0;
    }
    pid_t pid() const { return process_->pid(); }
    // Kills the service (SIGKILL: no chance to tidy up) and starts it again
    // on the same data folder and ports. False when it did not come up.
    bool kill_and_restart() {
        kill_hard();
        return start_again();
    }
    // The two halves: the service gone, then back on the same folder and ports.
    void kill_hard();
    bool start_again();
    // "127.0.0.1:<nav port>", for PELLIO_NAV_HOST.
    std::string nav_host() const;
    // "127.0.0.1:<https port>", for PELLIO_SIGNIN_HOST.
    std::string sign_in_host() const;
    // The data folder, its store included.
    const std::string& data_dir() const { return data_dir_; }
    // One control command; its answer line ("ok …", "error …"), empty on failure.
    std::string control(const std::string& command);
    // Asks `command` again until it answers `expected`, up to `wait`: for what
    // the service settles after the client has already moved on (a receiver's
    // 200 reaches it after the receiver printed the message). The last answer.
    std::string control_until(const std::string& command, const std::string& expected,
                              std::chrono::milliseconds wait = std::chrono::seconds(10));
    // The next line the service logged, or nullopt after `wait`.
    std::optional<std::string> log_line(std::chrono::milliseconds wait) {
        return process_->read_line(wait);
    }
    // Reads its log until a line holds `text` (true), or until `wait` ends.
    bool wait_for_log(const std::string& text,
                      std::chrono::milliseconds wait = std::chrono::seconds(10)) {
        return process_->wait_for_line(text, wait);
    }

    // What the service logged as it started, before its ports.
    const std::vector<std::string>& start_lines() const { return start_lines_; }

    int sipc_port = 0;
    int nav_port = 0;
    int control_port = 0;
    int https_port = 0;
    std::string certificate; // the CA file that trusts the sign-in

private:
    void start();
    void drain_log();

    std::vector<std::string> command_;
    std::string data_dir_;
    std::unique_ptr<ChildProcess> process_;
    std::vector<std::string> start_lines_;
    int control_fd_ = -1;
};
