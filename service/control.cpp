#include "control.h"

#include "documents.h"
#include "sipc_server.h"
#include "sipc_session.h"
#include "whole_number.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <sstream>
#include <vector>

namespace {

// The limit includes the line end, and a longer line ends the connection without an answer.
constexpr size_t kMaxLine = 4096;

class ControlConnection : public std::enable_shared_from_this<ControlConnection> {
public:
    ControlConnection(asio::ip::tcp::socket socket, ControlServer& server)
        : socket_(std::move(socket)), input_(kMaxLine), server_(server) {}
    // The handlers hold `self`, so a pending read or write keeps the connection alive. When one
    // fails and starts nothing new, the last reference goes and the socket closes. Bytes after the
    // line end stay in input_ for the next round, so several commands may be sent at once.
    void read() {
        auto self = shared_from_this();
        asio::async_read_until(socket_, input_, '\n', [this, self](std::error_code error, size_t) {
            if (error) {
                return; // closed, or a line longer than the limit
            }
            std::istream stream(&input_);
            std::string line;
            std::getline(stream, line);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            // Kept in a member because the buffer must last until the write ends. Reading resumes
            // only after that, so no later answer can overwrite it.
            answer_ = server_.execute(line) + "\n";
            asio::async_write(socket_, asio::buffer(answer_),
                              [this, self](std::error_code failed, size_t) {
                                  if (!failed) {
                                      read();
                                  }
                              });
        });
    }

private:
    asio::ip::tcp::socket socket_;
    asio::streambuf input_;
    std::string answer_;
    ControlServer& server_;
};

// Any count or presence value a test may type.
bool control_number(const std::string& text, long* value) {
    // The upper bound fits an int, so the casts in execute() lose nothing.
    return whole_number(text, 0, 999999999, value);
}

} // namespace

ControlServer::ControlServer(asio::io_context& io, unsigned short port, SipcServer& sipc)
    : acceptor_(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port)),
      sipc_(sipc) {
    accept();
}

void ControlServer::accept() {
    acceptor_.async_accept([this](std::error_code error, asio::ip::tcp::socket socket) {
        // Closing the acceptor ends the loop here, without touching the server again. Other errors
        // only skip one connection.
        if (error == asio::error::operation_aborted) {
            return;
        }
        if (!error) {
            std::make_shared<ControlConnection>(std::move(socket), *this)->read();
        }
        accept();
    });
}

std::string ControlServer::execute(const std::string& line) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) {
        w.push_back(word);
    }
    if (w.empty()) {
        return "error empty command";
    }
    const std::string& verb = w[0];
    const bool known = w.size() > 1 && sipc_.directory().find(w[1]) != nullptr;
    long number = 0;
    if ((verb == "online" || verb == "offline" || verb == "presence" || verb == "drop" ||
         verb == "registered" || verb == "watchers" || verb == "request" || verb == "relation" ||
         verb == "limit" || verb == "stored") &&
        !known) {
        return "error unknown user";
    }
    if (verb == "online" && (w.size() == 2 || (w.size() == 3 && control_number(w[2], &number)))) {
        sipc_.hub().set_value(w[1], w.size() == 3 ? static_cast<int>(number) : 400);
    } else if (verb == "offline" && w.size() == 2) {
        sipc_.hub().set_value(w[1], 0);
    } else if (verb == "presence" && w.size() == 3 && control_number(w[2], &number)) {
        sipc_.hub().set_value(w[1], static_cast<int>(number));
    } else if (verb == "request" && w.size() >= 3) {
        const auto target = sipc_.session_of(w[2]);
        if (target == nullptr) {
            return "error not registered";
        }
        // The text is the rest of the line after the third word, as typed.
        std::istringstream rest(line);
        std::string skipped;
        rest >> skipped >> skipped >> skipped;
        std::string desc;
        std::getline(rest, desc);
        desc.erase(0, desc.find_first_not_of(' '));
        target->notify_contact(add_buddy_application_event(w[1], desc, sipc_.domain()));
    } else if (verb == "fault" && w.size() >= 3 && w.size() <= 5) {
        long count = 0;
        long after = 0;
        if ((w.size() >= 4 && !control_number(w[3], &count)) ||
            (w.size() == 5 && !control_number(w[4], &after))) {
            return "error bad count";
        }
        const auto fault =
            FaultTable::parse(w[2], static_cast<int>(count), static_cast<int>(after));
        if (!fault) {
            return "error bad action";
        }
        sipc_.faults().set(w[1], *fault);
    } else if (verb == "relation" && w.size() == 4 && control_number(w[3], &number)) {
        const auto owner = sipc_.session_of(w[1]);
        if (owner == nullptr) {
            return "error not registered";
        }
        owner->notify_contact(update_buddy_event(w[2], static_cast<int>(number), sipc_.domain()));
    } else if (verb == "clear" && w.size() == 1) {
        sipc_.faults().clear();
    } else if (verb == "drop" && w.size() == 2) {
        const auto session = sipc_.session_of(w[1]);
        if (session == nullptr) {
            return "error not registered";
        }
        session->reset();
    } else if (verb == "registered" && w.size() == 2) {
        return sipc_.session_of(w[1]) != nullptr ? "ok yes" : "ok no";
    } else if (verb == "watchers" && w.size() == 2) {
        return "ok " + std::to_string(sipc_.hub().watcher_count(w[1]));
    } else if (verb == "limit" && w.size() == 3 && control_number(w[2], &number)) {
        sipc_.messages().set_send_limit(w[1], number);
    } else if (verb == "stored" && w.size() == 2) {
        return "ok " + std::to_string(sipc_.messages().stored_count(w[1]));
    } else if (verb == "sms" && w.size() == 1) {
        nlohmann::json outbox = nlohmann::json::array();
        for (const SmsRecord& sms : sipc_.messages().outbox()) {
            outbox.push_back(
                {{"from", sms.from}, {"to", sms.to}, {"kind", sms.kind}, {"text", sms.text}});
        }
        return "ok " + outbox.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } else if (verb == "status" && w.size() == 1) {
        return "ok connections " + std::to_string(sipc_.connections()) + " registrations " +
               std::to_string(sipc_.registrations()) + " watched " +
               std::to_string(sipc_.hub().watched_count()) + " queued " +
               std::to_string(sipc_.queued_bytes()) + " buffered " +
               std::to_string(sipc_.buffered_bytes()) + " dialogs " +
               std::to_string(sipc_.messages().dialog_count()) + " longest-hold-us " +
               std::to_string(sipc_.holds().longest_us());
    } else if (verb == "reset-hold" && w.size() == 1) {
        sipc_.holds().reset();
    } else {
        return "error unknown command";
    }
    return "ok";
}
