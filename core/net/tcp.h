// Small blocking-style helpers over non-blocking TCP sockets: every wait is
// bounded, and a socket that fails is closed before the call returns.
#pragma once

#include <cstddef>
#include <string>

namespace pellio {

// Connects to a dotted IPv4 address; the socket (non-blocking) or -1.
int tcp_connect_ipv4(const char* dotted_host, int port, int timeout_ms);
// Looks the name up (IPv4) and connects; -1 on failure, *lookup_failed set
// when the name could not be resolved.
int tcp_connect_name(const std::string& host, int port, int timeout_ms, bool* lookup_failed);

// Every wait below also ends, failing, once waits are aborted: stopping the
// core must not sit behind a slow peer. Allowed again when every abort has
// been taken back by its allow (two stops may overlap).
void tcp_abort_waits();
void tcp_allow_waits();
// True while waits are aborted (what was read meanwhile is cut short).
bool tcp_waits_aborted();

bool wait_readable(int fd, int timeout_ms);
bool wait_writable(int fd, int timeout_ms);
// Writes every byte, waiting up to timeout_ms whenever the socket is full.
bool send_all(int fd, const char* data, size_t length, int timeout_ms);
// Reads exactly `length` bytes, each read waiting up to timeout_ms.
bool read_exact(int fd, void* out, size_t length, int timeout_ms);
void close_socket(int fd);

} // namespace pellio
