// Drives one pellio-service connection with arbitrary requests: a client
// registers with a proper digest answer, then the input goes over the wire
// as it is and the service handles it; every answer is read back. The
// readers of argument documents also get the input as a body.
#include "contacts/model.h"
#include "directory.h"
#include "login/registration.h"
#include "request_reading.h"
#include "sipc/receive_buffer.h"
#include "sipc_server.h"

#include <asio.hpp>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

using namespace pellio;

namespace {

struct Harness {
    asio::io_context io;
    std::unique_ptr<SipcServer> server;
    Harness() {
        ServiceOptions options;
        options.keep_alive_seconds = 0;
        options.list_part_size = 256;
        // The state in memory: nothing of a run outlives it.
        std::string error;
        auto store = ServiceStore::open(":memory:", &error);
        Directory directory = Directory::demo();
        store->save_all(directory);
        server =
            std::make_unique<SipcServer>(io, 0, std::move(directory), options, std::move(store));
        user_record_set_login("100000001", "demo-password-1");
    }
};

Harness& harness() {
    static Harness* instance = new Harness;
    return *instance;
}

// Lets the service do everything it can without waiting.
void settle() {
    // New reads and writes are only looked at on the next pass.
    for (int idle = 0, pass = 0; idle < 2 && pass < 1000; ++pass) {
        harness().io.restart();
        idle = harness().io.poll() == 0 ? idle + 1 : 0;
    }
}

// libFuzzer's time alarm interrupts system calls: an interrupted write goes
// on where it stopped, and nothing here throws.
bool write_all(asio::ip::tcp::socket& client, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        std::error_code error;
        done += asio::write(client, asio::buffer(text.data() + done, text.size() - done), error);
        if (error && error != asio::error::interrupted) {
            return false;
        }
    }
    return true;
}

bool connect_client(asio::ip::tcp::socket& client, unsigned short port) {
    for (;;) {
        std::error_code error;
        if (client.is_open()) {
            client.close(error);
        }
        client.connect({asio::ip::make_address("127.0.0.1"), port}, error);
        if (error != asio::error::interrupted) {
            return !error;
        }
    }
}

// Reads what the service wrote so far; the first complete message, if any.
SipcMessage* drain(asio::ip::tcp::socket& client, ReceiveBuffer& buffer) {
    char chunk[65536];
    std::error_code error;
    while (client.available(error) > 0 && !error) {
        const size_t got = client.read_some(asio::buffer(chunk), error);
        buffer.append(chunk, got);
    }
    SipcMessage* message = nullptr;
    return buffer.next(&message) == ReceiveBuffer::Cut::Message ? message : nullptr;
}

const std::string kPresence = "<args><presence><basic value=\"400\" /></presence></args>";

// A REGISTER of the demo user, with an Authorization header when given.
std::string register_request(int cseq, const std::string& authorization) {
    return "R pellio.test SIP-C/2.0\r\nF: 100000001\r\nI: 1\r\nQ: " + std::to_string(cseq) +
           " R\r\n" + (authorization.empty() ? "" : "A: " + authorization + "\r\n") +
           "L: " + std::to_string(kPresence.size()) + "\r\n\r\n" + kPresence;
}

bool register_client(asio::ip::tcp::socket& client, ReceiveBuffer& buffer) {
    if (!write_all(client, register_request(1, ""))) {
        return false;
    }
    settle();
    SipcMessage* challenge = drain(client, buffer);
    char* authorization = challenge != nullptr ? compute_digest_response(challenge) : nullptr;
    sipc_free(challenge);
    if (authorization == nullptr) {
        return false;
    }
    const std::string second = register_request(2, authorization);
    free(authorization);
    if (!write_all(client, second)) {
        return false;
    }
    settle();
    SipcMessage* accepted = drain(client, buffer);
    const bool ok = accepted != nullptr && accepted->status == 200;
    sipc_free(accepted);
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const Arguments arguments(input.c_str());
    arguments.subscribed_uids();
    arguments.requested_groups();
    arguments.basic_presence();
    arguments.refuse_sms_days();
    arguments.personal_attribute("nickname");

    Harness& h = harness();
    asio::ip::tcp::socket client(h.io);
    if (!connect_client(client, h.server->port())) {
        return 0; // the machine is out of something; not this input's fault
    }
    ReceiveBuffer buffer;
    settle();
    if (!register_client(client, buffer)) {
        abort(); // the service must accept the right answer
    }
    write_all(client, input);
    settle();
    while (SipcMessage* answer = drain(client, buffer)) {
        sipc_free(answer);
    }
    client.close();
    settle();
    return 0;
}
