// The loopback control interface tests drive pellio-service with: one
// command per line, one answer line ("ok …" or "error …") per command.
//   online UID [VALUE] | offline UID | presence UID VALUE
//   request FROM TO [TEXT…]      FROM asks TO to add him
//   fault COMMAND ACTION [COUNT [AFTER]]   ACTION: status number, drop, reset,
//                                 delay:MS (what the client sends next waits
//                                 behind it); COMMAND "*" is any message; AFTER
//                                 messages pass first
//   relation OWNER BUDDY STATUS  OWNER's contact BUDDY gets a relation status
//   limit UID COUNT              UID may send COUNT more messages, then 486
//   stored UID                   how many messages wait for UID's next login
//   sms                          the SMS sent so far, as a JSON array
//   clear | drop UID | registered UID | watchers UID
//   status                       connections, registrations, watched users,
//                                queued and buffered bytes, and the longest
//                                time one request held the SIP-C thread (µs)
//   reset-hold                   that longest time starts again from 0
#pragma once

#include <asio.hpp>

#include <string>

class SipcServer;

class ControlServer {
public:
    ControlServer(asio::io_context& io, unsigned short port, SipcServer& sipc);
    unsigned short port() const { return acceptor_.local_endpoint().port(); }
    // Carries out one command line; the answer without line end.
    std::string execute(const std::string& line);

private:
    void accept();

    asio::ip::tcp::acceptor acceptor_;
    SipcServer& sipc_;
};
