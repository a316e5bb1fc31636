// SIP-C codec throughput, with libosip2 parsing an equivalent SIP message in
// the same run for comparison. Run the "bench" preset build:
//   build/bench/bench/sipc_bench
#include "sipc/receive_buffer.h"
#include "sipc/sipc_codec.h"
#include "util/own_number.h"

#include <benchmark/benchmark.h>
#include <osipparser2/osip_parser.h>

#include <cstdlib>
#include <cstring>
#include <string>

using namespace pellio;

namespace {

// Strings at namespace scope in one file are built in the order they are written, so the two
// bodies must stay above the messages that copy them; moved below, they would be read before they
// exist.
const std::string kChatBody = "<Font Face='Tahoma' Color='-16777216' Size='10.5'>"
                              "See you at the station at six, Li Lei?</Font>";
const std::string kContactsBody = "<results><contacts version=\"3\"><buddy-lists>"
                                  "<buddy-list id=\"1\" name=\"Friends\" /></buddy-lists>"
                                  "<buddies><b u=\"sip:987654321@pellio.test;p=6211\" "
                                  "i=\"987654321\" n=\"Li Lei\" l=\"1\" r=\"1\" /></buddies>"
                                  "</contacts></results>";

// The length comes from body.size(), so editing a body cannot leave a stale count in a header. The
// head must end in \r\n, since the length line is glued straight onto it: "L" with a 5-byte body
// gives "L: 5", a blank line and the 5 bytes.
std::string with_body(const std::string& head, const char* length_name, const std::string& body) {
    return head + length_name + ": " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A chat message as the service delivers it: about 300 bytes.
const std::string kSipcRequest = with_body("M 123456789 SIP-C/2.0\r\n"
                                           "F: sip:987654321@pellio.test;p=6211\r\n"
                                           "I: 61\r\n"
                                           "Q: 2 M\r\n"
                                           "T: sip:123456789@pellio.test;p=5012\r\n"
                                           "C: text/html-fragment\r\n"
                                           "K: SaveHistory\r\n"
                                           "D: Sun, 13 Dec 2026 18:24:43 GMT\r\n",
                                           "L", kChatBody);

// The answer to a contact-list request, trimmed to the same size.
const std::string kSipcResponse = with_body("SIP-C/2.0 200 OK\r\n"
                                            "I: 5\r\n"
                                            "Q: 1 S\r\n",
                                            "L", kContactsBody);

// The same two messages in SIP, with SIP's full header names.
const std::string kSipRequest = with_body("MESSAGE sip:123456789@pellio.test SIP/2.0\r\n"
                                          "Via: SIP/2.0/TCP 10.0.0.1:5060;branch=z9hG4bK61\r\n"
                                          "From: <sip:987654321@pellio.test>;tag=6211\r\n"
                                          "To: <sip:123456789@pellio.test>\r\n"
                                          "Call-ID: 61\r\n"
                                          "CSeq: 2 MESSAGE\r\n"
                                          "Content-Type: text/html\r\n",
                                          "Content-Length", kChatBody);

// Call number 5, sequence number 1 and the body match the SIP-C response, but Via, From and To
// have no counterpart there. The two texts differ in length, so compare items per second as well
// as bytes per second.
const std::string kSipResponse = with_body("SIP/2.0 200 OK\r\n"
                                           "Via: SIP/2.0/TCP 10.0.0.1:5060;branch=z9hG4bK5\r\n"
                                           "From: <sip:123456789@pellio.test>;tag=1\r\n"
                                           "To: <sip:123456789@pellio.test>;tag=2\r\n"
                                           "Call-ID: 5\r\n"
                                           "CSeq: 1 SERVICE\r\n",
                                           "Content-Length", kContactsBody);

// One iteration is a parse plus its sipc_free, so the cost of releasing the message is inside the
// measured time, as it is for osip2 below.
void parse_sipc(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        SipcMessage* message = sipc_parse(text.c_str());
        if (message == nullptr) {
            state.SkipWithError("message not parsed");
            break;
        }
        benchmark::DoNotOptimize(message->call_id);
        sipc_free(message);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void parse_osip2(benchmark::State& state, const std::string& text) {
    // The comma expression calls parser_init() and yields true, so the static runs it once per
    // process, on the first call and before the timed loop, however often the benchmark library
    // re-enters this function.
    static const bool initialised = (parser_init(), true);
    (void)initialised;
    for (auto _ : state) {
        osip_message_t* message = nullptr;
        osip_message_init(&message);
        if (osip_message_parse(message, text.data(), text.size()) != 0) {
            state.SkipWithError("osip2 did not parse the message");
            osip_message_free(message);
            break;
        }
        benchmark::DoNotOptimize(message->call_id);
        osip_message_free(message);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void BM_SipcParseRequest(benchmark::State& state) {
    parse_sipc(state, kSipcRequest);
}
void BM_SipcParseResponse(benchmark::State& state) {
    parse_sipc(state, kSipcResponse);
}
void BM_Osip2ParseRequest(benchmark::State& state) {
    parse_osip2(state, kSipRequest);
}
void BM_Osip2ParseResponse(benchmark::State& state) {
    parse_osip2(state, kSipResponse);
}

// The message is built once ahead of the loop, so an iteration measures only serialising and
// freeing the text. The text is released with free(), not delete.
void BM_SipcSerializeRequest(benchmark::State& state) {
    own_service_number_set("123456789");
    SipcMessage* message = sipc_new_request("M", 61, 2, kChatBody.c_str());
    sipc_add_header(message, "T", "sip:987654321@pellio.test;p=6211");
    sipc_add_header(message, "C", "text/html-fragment");
    sipc_add_header(message, "K", "SaveHistory");
    for (auto _ : state) {
        char* wire = sipc_serialize(message);
        benchmark::DoNotOptimize(wire);
        free(wire);
    }
    sipc_free(message);
    state.SetItemsProcessed(state.iterations());
}

// A large body arriving in 4 KB reads, cut by one long-lived receive buffer
// as the engine keeps it. Its bytes per second beside the anchor's below, at
// each size, show whether cutting is linear in the message size: both fall
// alike once the bytes no longer fit the caches.
void BM_CutLargeBodyInSmallReads(benchmark::State& state) {
    const std::string body(static_cast<size_t>(state.range(0)), 'x');
    // The head adds a few bytes to the body, so the last read is a short one: a 524288-byte body
    // has a 45-byte head, which makes 128 full reads of 4096 bytes and a final read of 45.
    const std::string stream =
        "SIP-C/2.0 200 OK\r\nI: 9\r\nQ: 1 S\r\nL: " + std::to_string(body.size()) + "\r\n\r\n" +
        body;
    constexpr size_t kRead = 4096;
    ReceiveBuffer buffer;
    for (auto _ : state) {
        SipcMessage* message = nullptr;
        for (size_t at = 0; at < stream.size(); at += kRead) {
            buffer.append(stream.data() + at, std::min(kRead, stream.size() - at));
            // The buffer is asked after each append, so the smallest body is looked at 129 times
            // before it is complete. A cutter that went over the whole buffer each time would show
            // falling throughput at the larger sizes.
            if (buffer.next(&message) == ReceiveBuffer::Cut::Message) {
                break;
            }
        }
        if (message == nullptr || message->body_length != state.range(0)) {
            state.SkipWithError("message not cut");
            break;
        }
        sipc_free(message);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
}

// The anchor beside it: the same bytes appended in the same reads to a
// string, searched for a NUL and copied out once, as the cut does at the
// least. Both slow down alike past the caches; the ratio between them stays.
void BM_CopySameBytesInSmallReads(benchmark::State& state) {
    const std::string stream(static_cast<size_t>(state.range(0)) + 40, 'x');
    constexpr size_t kRead = 4096;
    std::string kept;
    for (auto _ : state) {
        kept.clear();
        for (size_t at = 0; at < stream.size(); at += kRead) {
            kept.append(stream.data() + at, std::min(kRead, stream.size() - at));
        }
        benchmark::DoNotOptimize(memchr(kept.data(), '\0', kept.size()));
        char* copy = static_cast<char*>(malloc(kept.size() + 1));
        memcpy(copy, kept.data(), kept.size());
        benchmark::DoNotOptimize(copy);
        free(copy);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
}

} // namespace

BENCHMARK(BM_SipcParseRequest);
BENCHMARK(BM_Osip2ParseRequest);
BENCHMARK(BM_SipcParseResponse);
BENCHMARK(BM_Osip2ParseResponse);
BENCHMARK(BM_SipcSerializeRequest);
BENCHMARK(BM_CutLargeBodyInSmallReads)
    ->RangeMultiplier(2)
    ->Range(512 << 10, 16 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopySameBytesInSmallReads)
    ->RangeMultiplier(2)
    ->Range(512 << 10, 16 << 20)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
