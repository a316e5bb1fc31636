#include "sipc_session.h"

#include "digest_check.h"
#include "documents.h"
#include "refusal_log.h"
#include "request_reading.h"
#include "sipc_server.h"
#include "util/text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

using namespace pellio;

namespace {

constexpr char kExpires[] = "1200";
// How long one client's requests are handled before the others get a turn.
constexpr auto kTurn = std::chrono::milliseconds(2);

std::string header(const SipcMessage* message, const char* name) {
    const char* value = sipc_get_header(message, name);
    return value != nullptr ? value : "";
}

} // namespace

SipcSession::SipcSession(asio::ip::tcp::socket socket, SipcServer& server)
    : socket_(std::move(socket)), server_(server), keep_alive_(server.io()), watchdog_(server.io()),
      penalty_(server.io()), opened_at_(std::chrono::steady_clock::now()), last_read_(opened_at_),
      // A stranger gets a small budget: a REGISTER fits, a large body does not.
      buffer_(server.options().stranger_bytes, server.options().stranger_bytes) {
    server_.session_opened();
    buffer_.report_rejected();
    std::error_code ignored;
    from_ = socket_.remote_endpoint(ignored).address();
    socket_.non_blocking(true, ignored); // flush() writes without waiting
    set_stranger(true);
}

SipcSession::~SipcSession() {
    set_stranger(false);
    set_queued(0);
    set_buffered(0);
    server_.session_closed();
}

// Not part of the constructor, because read() and watch() call shared_from_this(), which works
// only once a shared_ptr owns the session.
void SipcSession::start() {
    read();
    watch();
}

// Reports the signed difference, so the server's total stays the sum over its sessions: going from
// 300 to 100 bytes adds -200. The casts come before the subtraction because size_t would wrap.
void SipcSession::set_queued(size_t bytes) {
    server_.count_queued(static_cast<std::ptrdiff_t>(bytes) -
                         static_cast<std::ptrdiff_t>(queued_bytes_));
    queued_bytes_ = bytes;
}

void SipcSession::set_buffered(size_t bytes) {
    server_.count_buffered(static_cast<std::ptrdiff_t>(bytes) -
                           static_cast<std::ptrdiff_t>(buffered_bytes_));
    buffered_bytes_ = bytes;
}

void SipcSession::set_stranger(bool stranger) {
    if (stranger != stranger_) {
        stranger_ = stranger;
        server_.count_stranger(from_, stranger);
    }
}

// A stranger's time runs from the connect and reading does not extend it; a registered client's
// runs from the last read. An open message can only shorten it. With the defaults, a message begun
// at second 100 and last read at 120 gives min(720, 130), so 130.
std::chrono::steady_clock::time_point SipcSession::deadline() const {
    const ServiceOptions& options = server_.options();
    auto limit = uid_.empty() ? opened_at_ + std::chrono::seconds(options.register_timeout_seconds)
                              : last_read_ + std::chrono::seconds(options.idle_timeout_seconds);
    if (message_open_) {
        limit =
            std::min(limit, message_since_ + std::chrono::seconds(options.message_timeout_seconds));
    }
    return limit;
}

void SipcSession::watch() {
    if (closed_) {
        return;
    }
    // Each read moves the deadline on: a wait armed for earlier only wakes
    // early and looks again, so that a read costs no cancelled wait.
    const auto limit = deadline();
    if (watching_ && watching_until_ <= limit) {
        return;
    }
    watching_ = true;
    watching_until_ = limit;
    watchdog_.expires_at(limit);
    auto self = shared_from_this();
    watchdog_.async_wait([this, self](std::error_code error) {
        if (error) {
            return; // cancelled: closed, or a wait for earlier took its place
        }
        watching_ = false;
        if (closed_) {
            return;
        }
        if (std::chrono::steady_clock::now() < deadline()) {
            watch(); // the client did something meanwhile
            return;
        }
        log_refusal("slow", "connection closed: %s",
                    message_open_  ? "a message did not arrive whole in time"
                    : uid_.empty() ? "no registration in time"
                                   : "silent too long");
        reset();
    });
}

void SipcSession::closed() {
    if (closed_) {
        return;
    }
    closed_ = true;
    set_stranger(false); // its place is free at once
    keep_alive_.cancel();
    watchdog_.cancel();
    penalty_.cancel();
    buffer_.clear();
    set_buffered(0);
    server_.hub().forget(this);
    server_.messages().session_closed(this);
    if (!uid_.empty()) {
        server_.unregistered(uid_, this);
    }
    std::error_code ignored;
    socket_.close(ignored);
}

// Ends the connection without sending what is still queued, unlike write() with then_close, which
// sends the queue first. resetting_ keeps a second call from posting another close.
void SipcSession::reset() {
    if (closed_ || resetting_) {
        return;
    }
    resetting_ = true;
    if (!writing_) {
        outgoing_.clear(); // a write under way still owns the front text
        set_queued(0);
    }
    // Closing ends this connection's registration, dialogs and deliveries,
    // which callers up the stack (a relay, a batch, a second login) may still
    // hold: it runs after the current handler, never inside it.
    auto self = shared_from_this();
    asio::post(socket_.get_executor(), [this, self] { closed(); });
}

// One read is pending at a time: take_messages() starts the next after handling what this one
// brought, so incoming_ is not overwritten while it is in use. An error, the client's orderly
// close included, ends the session.
void SipcSession::read() {
    auto self = shared_from_this();
    socket_.async_read_some(
        asio::buffer(incoming_), [this, self](std::error_code error, size_t length) {
            if (error || closed_) {
                closed();
                return;
            }
            last_read_ = std::chrono::steady_clock::now();
            // Set only when no message was open, so a client sending one byte at a time cannot
            // stretch the time its message gets.
            if (!message_open_) {
                message_since_ = last_read_; // the time a slow message gets runs from here
            }
            buffer_.append(incoming_, length);
            take_messages();
        });
}

void SipcSession::take_messages() {
    SipcMessage* message = nullptr;
    ReceiveBuffer::Cut cut = ReceiveBuffer::Cut::NeedMore;
    const auto turn_ends = HoldMeter::Clock::now() + kTurn;
    while (!gone() && !paused_ &&
           ((cut = buffer_.next(&message)) == ReceiveBuffer::Cut::Message ||
            cut == ReceiveBuffer::Cut::Rejected)) {
        const auto start = HoldMeter::Clock::now();
        if (cut == ReceiveBuffer::Cut::Message) {
            handle(message);
        } else {
            refuse_unreadable(message);
        }
        const auto end = HoldMeter::Clock::now();
        server_.holds().note(end - start);
        sipc_free(message);
        if (end >= turn_ends && !gone() && !paused_) {
            // A client that sent many requests at once does not keep the
            // others waiting for all of them: they get their turn first.
            auto self = shared_from_this();
            asio::post(socket_.get_executor(), [this, self] {
                if (!gone()) {
                    take_messages();
                }
            });
            return;
        }
    }
    if (!closed_ && cut == ReceiveBuffer::Cut::StreamError) {
        // The stream cannot be framed any more (or is over its budget): this client only.
        log_refusal("stream", "unreadable or oversized stream, connection closed");
        closed();
        return;
    }
    if (gone()) {
        return;
    }
    message_open_ = buffer_.inside_message();
    set_buffered(buffer_.pending());
    watch();
    if (!closing_ && !paused_) {
        read();
    }
}

void SipcSession::refuse_unreadable(const SipcMessage* message) {
    // Only a request whose I and Q could be read can be answered: an answer
    // names them, and a client matches it by them.
    if (message->status != 0 || message->method == nullptr) {
        log_refusal("unreadable", "a message with a NUL byte skipped");
        return;
    }
    log_refusal("unreadable", "a request with a NUL byte answered 400");
    write(answer_text(message, 400, "Bad Request"));
}

void SipcSession::answer_after(std::chrono::milliseconds pause, std::string text, bool then_close) {
    hold_for(pause, [this, text = std::move(text), then_close]() mutable {
        write(std::move(text), then_close);
    });
}

void SipcSession::hold_for(std::chrono::milliseconds pause, std::function<void()> then) {
    // Nothing more of this client is read or handled meanwhile.
    paused_ = true;
    penalty_.expires_after(pause);
    auto self = shared_from_this();
    penalty_.async_wait([this, self, then = std::move(then)](std::error_code error) {
        if (error || gone()) {
            return;
        }
        paused_ = false;
        const auto start = HoldMeter::Clock::now();
        then();
        server_.holds().note(HoldMeter::Clock::now() - start);
        take_messages();
    });
}

void SipcSession::write_soon(std::string text) {
    if (gone()) {
        return;
    }
    const size_t size = text.size();
    if (writing_ || closing_ || queued_bytes_ + size > server_.options().max_queued_bytes) {
        write(std::move(text)); // behind what waits anyway, or refused there
        return;
    }
    outgoing_.push_back(std::move(text));
    set_queued(queued_bytes_ + size);
    if (flush_posted_) {
        return; // it goes with the answer before it
    }
    flush_posted_ = true;
    // Posted twice: behind the handlers queued now, then behind those for the
    // input found meanwhile, so that a new request that is already here (the
    // sender's next message, say) is not kept waiting by this answer.
    auto self = shared_from_this();
    asio::post(socket_.get_executor(), [this, self] {
        asio::post(socket_.get_executor(), [this, self] {
            flush_posted_ = false;
            flush();
        });
    });
}

// Queues a text and starts sending. An empty text with then_close closes the connection after
// everything queued before it.
void SipcSession::write(std::string text, bool then_close) {
    if (gone()) {
        return;
    }
    const size_t size = text.size();
    // The new text counts too: a queue may reach the limit exactly, and a text that would take it
    // past ends the connection unsent.
    if (queued_bytes_ + size > server_.options().max_queued_bytes) {
        log_refusal("reader", "connection closed: %zu bytes unread by %s", queued_bytes_,
                    uid_.empty() ? "a stranger" : uid_.c_str());
        reset();
        return;
    }
    outgoing_.push_back(std::move(text));
    set_queued(queued_bytes_ + size);
    closing_ = closing_ || then_close;
    flush();
}

void SipcSession::flush() {
    if (writing_ || gone()) {
        return;
    }
    // What the system takes at once is written here: no wait is armed and no
    // completion runs later. A close waits for its turn behind the texts.
    while (!closing_ && !outgoing_.empty()) {
        const std::string& front = outgoing_.front();
        std::error_code error;
        front_sent_ += socket_.write_some(asio::buffer(front) + front_sent_, error);
        if (error == asio::error::would_block || error == asio::error::try_again) {
            break;
        }
        if (error) {
            reset(); // closed after the current handler, as the caller may hold this connection
            return;
        }
        if (front_sent_ < front.size()) {
            break; // the rest once there is room
        }
        set_queued(queued_bytes_ - front.size());
        outgoing_.pop_front();
        front_sent_ = 0;
    }
    if (outgoing_.empty()) {
        if (closing_) {
            std::error_code ignored;
            socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
            closed();
        }
        return;
    }
    writing_ = true;
    auto self = shared_from_this();
    asio::async_write(socket_, asio::buffer(outgoing_.front()) + front_sent_,
                      [this, self](std::error_code error, size_t) {
                          writing_ = false;
                          if (error || gone()) {
                              outgoing_.clear();
                              set_queued(0);
                              closed();
                              return;
                          }
                          set_queued(queued_bytes_ - outgoing_.front().size());
                          outgoing_.pop_front();
                          front_sent_ = 0;
                          flush();
                      });
}

std::string SipcSession::answer_text(const SipcMessage* request, int status, const char* reason,
                                     const std::string& extra_headers, const std::string& body) {
    // The codec writes "OK" as every reason; the service names its reasons.
    const char* method = request->method != nullptr ? request->method : "";
    std::string text;
    text.reserve(64 + strlen(reason) + strlen(method) + extra_headers.size() + body.size());
    text.append("SIP-C/2.0 ").append(std::to_string(status)).append(" ").append(reason);
    text.append("\r\nI: ").append(std::to_string(request->call_id));
    text.append("\r\nQ: ").append(std::to_string(request->cseq)).append(" ").append(method);
    text.append("\r\n").append(extra_headers);
    if (!body.empty()) {
        text.append("L: ").append(std::to_string(body.size())).append("\r\n");
    }
    return text.append("\r\n").append(body);
}

// False means the client got a 500 instead and the directory change is undone; answer_settings()
// relies on this to tell the hub nothing.
bool SipcSession::answer(const SipcMessage* request, int status, const char* reason,
                         const std::string& extra_headers, const std::string& body) {
    // What the answer reports is written to the store before it goes out.
    if (!server_.persist()) {
        write(answer_text(request, 500, "Not Kept"));
        return false;
    }
    write(answer_text(request, status, reason, extra_headers, body));
    return true;
}

// bn_cseq_ runs on across all notifications of the connection, whatever their call id. The first
// line carries uid_, so it must still be set.
void SipcSession::notify(int call_id, const char* kind, const std::string& body) {
    write("BN " + uid_ + " SIP-C/2.0\r\nI: " + std::to_string(call_id) +
          "\r\nQ: " + std::to_string(++bn_cseq_) + " BN\r\nN: " + kind +
          "\r\nL: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

void SipcSession::notify_presence(const std::string& body) {
    if (presence_call_ != 0) {
        notify(presence_call_, "PresenceV2", body);
    }
}

void SipcSession::notify_contact(const std::string& body) {
    if (!uid_.empty()) {
        notify(registration_call_, "contact", body);
    }
}

// The notification needs uid_, so uid_ is cleared last. Once it is empty, closed() no longer calls
// unregistered() for this session.
void SipcSession::logged_in_elsewhere() {
    notify(registration_call_, "registration", "<events><event type=\"deregistered\" /></events>");
    write("", true);
    end_registration();
    uid_.clear(); // the registration now belongs to the other connection
}

// Leaves uid_ and the server's registration entry to the caller, because after a login elsewhere
// that entry already belongs to the newer session. With the call ids at 0, presence notifications
// stop and the next SUB sets its own.
void SipcSession::end_registration() {
    server_.hub().forget(this);
    server_.messages().session_closed(this); // its dialogs end with the registration
    presence_call_ = 0;
    group_call_ = 0;
}

// Re-arms itself after each request until the user is gone; 0 or less turns it off. A second login
// on the connection replaces the pending wait, so there is still one chain.
void SipcSession::schedule_keep_alive() {
    const int seconds = server_.options().keep_alive_seconds;
    if (seconds <= 0) {
        return;
    }
    keep_alive_.expires_after(std::chrono::seconds(seconds));
    auto self = shared_from_this();
    keep_alive_.async_wait([this, self](std::error_code error) {
        if (error || closed_ || uid_.empty()) {
            return;
        }
        write("N " + uid_ + " SIP-C/2.0\r\nI: " + std::to_string(++keep_alive_call_) +
              "\r\nQ: 1 N\r\nN: KeepAlive\r\n\r\n");
        schedule_keep_alive();
    });
}

void SipcSession::handle(SipcMessage* message) {
    if (message->status != 0) {
        server_.messages().answered(this, message); // to a relayed request, or to "N"
        return;
    }
    if (message->method == nullptr) {
        return;
    }
    // Faults are looked up by the N header, such as GetContactList, or by the method when there is
    // no N, such as R.
    std::string command = header(message, "N");
    if (command.empty()) {
        command = message->method;
    }
    if (const auto fault = server_.faults().take(command)) {
        if (inject_fault(*fault, message)) {
            return;
        }
    }
    route(message);
}

bool SipcSession::inject_fault(const Fault& fault, SipcMessage* message) {
    switch (fault.action) {
    case Fault::Action::Status:
        answer(message, fault.status, "Injected");
        return true;
    case Fault::Action::Drop:
        return true;
    case Fault::Action::Reset:
        reset();
        return true;
    case Fault::Action::Delay: {
        // As a slow network would: what the client sent after it waits too.
        std::shared_ptr<SipcMessage> copy(sipc_copy(message), sipc_free);
        hold_for(std::chrono::milliseconds(fault.delay_ms), [this, copy] {
            if (copy != nullptr) {
                route(copy.get());
            }
        });
        return true;
    }
    }
    return false;
}

void SipcSession::route(SipcMessage* message) {
    const std::string method = message->method;
    if (method == "R") {
        handle_register(message);
        return;
    }
    if (uid_.empty()) {
        answer(message, 401, "Unauthoried"); // nothing but registration before it
        return;
    }
    if (method == "S") {
        handle_service(message, header(message, "N"));
    } else if (method == "SUB") {
        handle_subscribe(message, header(message, "N"));
    } else if (server_.messages().route(shared_from_this(), message)) {
        // a message, a dialog or a nudge between users
    } else {
        answer(message, 501, "Not Implemented");
    }
}

void SipcSession::handle_register(SipcMessage* request) {
    const std::string uid = header(request, "F");
    const Person* person = server_.directory().find(uid);
    if (person == nullptr || person->password.empty()) {
        answer(request, 404, "Not Found");
        return;
    }
    const bool ours = !uid_.empty() && uid_ == uid;
    if (ours && header(request, "X").rfind('0', 0) == 0) {
        answer(request, 200, "OK", "X: 0\r\n");
        end_registration();
        server_.unregistered(uid_, this);
        uid_.clear();
        set_stranger(true);
        return;
    }
    if (ours && request->body == nullptr) {
        answer(request, 200, "OK", std::string("X: ") + kExpires + "\r\n"); // keep-alive
        return;
    }
    const std::string authorization = header(request, "A");
    if (authorization.empty()) {
        nonce_ = fresh_nonce();
        answer(request, 401, "Unauthoried",
               "W: Digest algorithm=\"MD5-sess;SHA1-sess\",nonce=\"" + nonce_ + "\"\r\n");
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    LoginGuard& guard = server_.guard();
    const bool right =
        !nonce_.empty() && !guard.locked(uid, now) &&
        digest_answer_is_right(authorization, uid, server_.domain(), person->password, nonce_);
    nonce_.clear(); // a nonce answers one challenge only
    if (!right) {
        ++failures_;
        const bool last = failures_ >= LoginGuard::kConnectionFailuresBeforeClose;
        log_refusal("password", "wrong answer for %s (%d on this connection%s)", uid.c_str(),
                    failures_, last ? ", closed" : "");
        answer_after(guard.failed(uid, failures_, now), answer_text(request, 401, "Unauthoried"),
                     last);
        return;
    }
    guard.succeeded(uid);
    if (!uid_.empty() && uid_ != uid) {
        server_.unregistered(uid_, this); // one user per connection: the earlier one leaves
        end_registration();
    }
    uid_ = uid;
    set_stranger(false);
    registration_call_ = request->call_id;
    // Known now: requests may be as large as a long contact list makes them.
    buffer_.set_limits(ReceiveBuffer::kMaxHeaderBlock, server_.options().max_body_bytes);
    answer(request, 200, "OK", std::string("X: ") + kExpires + "\r\n",
           "<results><user uri=\"" + user_uri(uid, server_.domain()) + "\" mobile-no=\"" +
               person->mobile_no + "\" user-status=\"101\" /></results>");
    server_.registered(uid, shared_from_this(),
                       Arguments(request->body).basic_presence().value_or(400));
    schedule_keep_alive();
}
