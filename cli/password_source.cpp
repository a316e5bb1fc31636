/*
 * Fetches a password from one of three sources, each returning nullopt when its source cannot be
 * opened or read, or is not set. An empty string is a different result: the source was there but
 * held nothing. File and prompt input share the same trimming of line ends, while an environment
 * value is returned unchanged.
 */
#include "password_source.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <termios.h>
#include <unistd.h>

namespace {

void strip_line_end(std::string& line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
}

} // namespace

std::optional<std::string> password_from_file(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    // An empty file fails here, but a file whose first line is blank yields an empty password.
    if (!file || !std::getline(file, line)) {
        return std::nullopt;
    }
    strip_line_end(line);
    return line;
}

std::optional<std::string> password_from_environment(const char* variable) {
    char* value = getenv(variable);
    if (value == nullptr) {
        return std::nullopt;
    }
    std::string password = value;
    // Read once, then gone: overwritten where it lay (which /proc/PID/environ
    // shows) and taken out of the environment that child processes would get.
    OPENSSL_cleanse(value, strlen(value));
    unsetenv(variable);
    return password;
}

std::optional<std::string> password_from_prompt(const std::string& question) {
    const int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty < 0) {
        return std::nullopt;
    }
    termios saved{};
    const bool has_terminal = tcgetattr(tty, &saved) == 0;
    if (has_terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // TCSAFLUSH also discards input typed before echo went off, so stray earlier keys cannot
        // become part of the password.
        tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    (void)!write(tty, question.data(), question.size());
    std::string line;
    char c = 0;
    // Ends at newline, end of input or a read error; the newline itself is not stored.
    while (read(tty, &c, 1) == 1 && c != '\n') {
        line.push_back(c);
    }
    if (has_terminal) {
        tcsetattr(tty, TCSAFLUSH, &saved);
    }
    (void)!write(tty, "\n", 1);
    close(tty);
    strip_line_end(line);
    return line;
}
