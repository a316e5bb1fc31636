/*
 * Feeds hand-written SIP-C byte streams to ReceiveBuffer and checks which messages come out, which
 * are dropped and when the stream counts as unusable. Most tests build text with response(), push
 * it through cut_all() and inspect the Collected result; several repeat the run with different
 * chunk sizes, so that reads end in different places of a message. A message obtained from next()
 * belongs to the caller, who wraps it in a Message or frees it. The last test drives the shared
 * engine buffer behind the sipc_ functions, which has to be cleared around its use.
 */
#include "sipc/receive_buffer.h"
#include "sipc/sipc_stream.h"
#include "support/log_capture.h"
#include "support/sipc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace pellio;

namespace {

using Cut = ReceiveBuffer::Cut;

// L is written only for a non-empty body and counts bytes, NULs included: "<a/>" gives "L: 4",
// while response(2) ends at its blank line.
std::string response(int call_id, const std::string& body = "") {
    std::string text = "SIP-C/2.0 200 OK\r\nI: " + std::to_string(call_id) + "\r\nQ: 1 S\r\n";
    if (!body.empty()) {
        text += "L: " + std::to_string(body.size()) + "\r\n";
    }
    return text + "\r\n" + body;
}

// Feeds `stream` in chunks of `chunk` bytes and collects every message cut.
struct Collected {
    std::vector<Message> messages;
    std::vector<Message> rejected; // after report_rejected()
    bool stream_error = false;
};
// One append can complete several messages, so next() is called until it returns NeedMore or
// StreamError. Feeding goes on after an error, which also exercises append() on a failed buffer.
Collected cut_all(ReceiveBuffer& buffer, const std::string& stream, size_t chunk) {
    Collected out;
    for (size_t at = 0; at < stream.size(); at += chunk) {
        buffer.append(stream.data() + at, std::min(chunk, stream.size() - at));
        SipcMessage* message = nullptr;
        Cut cut;
        while ((cut = buffer.next(&message)) == Cut::Message || cut == Cut::Rejected) {
            (cut == Cut::Message ? out.messages : out.rejected).emplace_back(message);
        }
        // Sticky, so that the result of a later chunk cannot hide an earlier error.
        out.stream_error = out.stream_error || cut == Cut::StreamError;
    }
    return out;
}

TEST(ReceiveBuffer, WaitsForTheWholeBodyAndKeepsWhatFollows) {
    ReceiveBuffer buffer;
    const std::string head = "SIP-C/2.0 200 OK\r\nI: 3\r\nQ: 1 S\r\nL: 10\r\n\r\n";
    // The joined string is a temporary that dies with this statement, yet its six body bytes are
    // expected in the finished message below, so append() must keep its own copy.
    buffer.append((head + "123456").data(), head.size() + 6);
    SipcMessage* message = nullptr;
    EXPECT_EQ(buffer.next(&message), Cut::NeedMore);
    EXPECT_EQ(message, nullptr);

    // The four missing body bytes, then "SIP-C", the first five bytes of the next message, which
    // pending() must still count after the cut.
    const std::string rest = "7890" + response(4).substr(0, 5);
    buffer.append(rest.data(), rest.size());
    ASSERT_EQ(buffer.next(&message), Cut::Message);
    Message first(message);
    EXPECT_EQ(first->body_length, 10);
    EXPECT_STREQ(first->body, "1234567890");
    EXPECT_EQ(buffer.pending(), 5u);
    EXPECT_EQ(buffer.next(&message), Cut::NeedMore);
}

TEST(ReceiveBuffer, TwoMessagesInOneChunkComeOutOneByOne) {
    ReceiveBuffer buffer;
    const std::string both = response(1, "<a/>") + response(2);
    buffer.append(both.data(), both.size());
    SipcMessage* message = nullptr;
    ASSERT_EQ(buffer.next(&message), Cut::Message);
    EXPECT_EQ(Message(message)->call_id, 1);
    ASSERT_EQ(buffer.next(&message), Cut::Message);
    EXPECT_EQ(Message(message)->call_id, 2);
    EXPECT_EQ(buffer.next(&message), Cut::NeedMore);
    EXPECT_EQ(buffer.pending(), 0u);
}

TEST(ReceiveBuffer, ChunkingNeverChangesTheResult) {
    // The first body holds a blank line, so only its L value can tell where it ends. The lone line
    // break between two messages must be passed over without producing a message or an error.
    const std::string stream = response(1, "<x>a\r\n\r\nb</x>") + "\r\n" + response(2) +
                               response(3, std::string(3000, 'z'));
    for (size_t chunk : {1u, 2u, 3u, 7u, 64u, 4096u}) {
        ReceiveBuffer buffer;
        Collected got = cut_all(buffer, stream, chunk);
        ASSERT_EQ(got.messages.size(), 3u) << chunk;
        EXPECT_STREQ(got.messages[0]->body, "<x>a\r\n\r\nb</x>");
        EXPECT_EQ(got.messages[1]->call_id, 2);
        EXPECT_EQ(got.messages[2]->body_length, 3000);
        EXPECT_FALSE(got.stream_error);
    }
}

TEST(ReceiveBuffer, LargeBodyArrivingInSmallReads) {
    // 2 MiB in reads of 4096 bytes takes 513 appends, the last one carrying the tail of the body
    // and the whole second message.
    const std::string body(2 * 1024 * 1024, 'b');
    ReceiveBuffer buffer;
    Collected got = cut_all(buffer, response(8, body) + response(9), 4096);
    ASSERT_EQ(got.messages.size(), 2u);
    EXPECT_EQ(got.messages[0]->body, body);
    EXPECT_EQ(got.messages[1]->call_id, 9);
}

TEST(ReceiveBuffer, MalformedMessagesAreSkippedAndLaterOnesStillRead) {
    LogCapture log;
    // Five bad messages come before the good one. The second has no I, but its L of 11 still has
    // to be honoured, since its body contains a blank line. The explicit lengths 32 and 3 keep the
    // text after a NUL, where a plain literal would end.
    const std::string stream =
        "GARBAGE\r\nI: 1\r\n\r\n" +                                    // short start line
        std::string("M 1 SIP-C/2.0\r\nL: 11\r\n\r\n<a>\r\n\r\n</a>") + // no I, body skipped
        "M 1 SIP-C/2.0\r\nI: 2\r\nbroken line\r\n\r\n" +
        std::string("BN 1 SIP-C/2.0\r\nI: 3\r\nN: a\0b\r\n\r\n", 32) + // NUL in a header
        response(4, std::string("x\0y", 3)) +                          // NUL in a body
        response(5, "ok");
    for (size_t chunk : {1u, 5u, 1000u}) {
        ReceiveBuffer buffer;
        Collected got = cut_all(buffer, stream, chunk);
        ASSERT_EQ(got.messages.size(), 1u) << chunk;
        EXPECT_EQ(got.messages[0]->call_id, 5);
        EXPECT_STREQ(got.messages[0]->body, "ok");
        EXPECT_FALSE(got.stream_error);
    }
    EXPECT_TRUE(log.contains("malformed SIP-C message skipped: no I header"));
    EXPECT_TRUE(log.contains("header line without colon"));
    EXPECT_TRUE(log.contains("NUL byte inside"));
}

// Asked for, a message skipped for a NUL byte is handed out as far as it
// can be read, so that a server can answer it; the stream goes on after it.
TEST(ReceiveBuffer, MessagesWithANulByteAreReportedWhenAskedFor) {
    using namespace std::string_literals;
    // When `reported` is false, the remaining fields are not looked at.
    struct Case {
        std::string message;
        bool reported;
        int call_id;
        int cseq;
        const char* method;
    };
    const Case cases[] = {
        {"S 1 SIP-C/2.0\r\nI: 3\r\nQ: 2 S\r\nN: a\0b\r\n\r\n"s, true, 3, 2, "S"},  // in a header
        {"S 1 SIP-C/2.0\r\nI: 4\r\nQ: 5 S\r\nL: 3\r\n\r\nx\0y"s, true, 4, 5, "S"}, // in the body
        {"S 1 SIP-C/2.0\r\nI: 6\r\nQ: 7\0 S\r\n\r\n"s, true, 6, 0, nullptr},       // in Q
        {"S 1 SIP-C/2.0\r\nI: 6\0\r\nQ: 7 S\r\nL: 2\r\n\r\nab"s, false, 0, 0, nullptr}, // in I
        {"S 1\0 SIP-C/2.0\r\nI: 8\r\nQ: 7 S\r\n\r\n"s, false, 0, 0, nullptr}, // in the start line
    };
    for (const Case& c : cases) {
        for (size_t chunk : {1u, 1000u}) {
            ReceiveBuffer buffer;
            buffer.report_rejected();
            // The good message behind each case shows that reading resumes at the right byte, past
            // any body the bad one announced.
            Collected got = cut_all(buffer, c.message + response(9, "ok"), chunk);
            ASSERT_EQ(got.messages.size(), 1u) << c.message;
            EXPECT_EQ(got.messages[0]->call_id, 9);
            ASSERT_EQ(got.rejected.size(), c.reported ? 1u : 0u) << c.message;
            if (c.reported) {
                const SipcMessage& rejected = *got.rejected[0];
                EXPECT_EQ(rejected.call_id, c.call_id);
                EXPECT_EQ(rejected.cseq, c.cseq);
                // EXPECT_STREQ takes two null pointers as equal, which the case with the NUL in Q
                // relies on.
                EXPECT_STREQ(rejected.method, c.method);
                EXPECT_EQ(rejected.body, nullptr);
            }
        }
    }
}

TEST(ReceiveBuffer, UnboundedInputIsAStreamError) {
    LogCapture log;
    struct Case {
        std::string stream;
        const char* why;
    };
    // The first header block never ends, so the error must come without waiting for a blank line.
    // 16777217 is one byte over 16 MiB, and the 23-digit length must not wrap round to a small
    // number.
    const Case cases[] = {
        {"SIP-C/2.0 200 OK\r\nI: 1\r\nX: " + std::string(70 * 1024, 'x'), "64 KiB"},
        {"SIP-C/2.0 200 OK\r\nI: 1\r\nX: " + std::string(70 * 1024, 'x') + "\r\n\r\n", "64 KiB"},
        {"SIP-C/2.0 200 OK\r\nI: 1\r\nL: 16777217\r\n\r\n", "16 MiB"},
        {"SIP-C/2.0 200 OK\r\nI: 1\r\nL: 99999999999999999999999\r\n\r\n", "16 MiB"},
        {"SIP-C/2.0 200\r\nL: 20000000\r\n\r\n", "16 MiB"}, // rejected, and its body too large
    };
    for (const auto& c : cases) {
        ReceiveBuffer buffer;
        Collected got = cut_all(buffer, c.stream, 4096);
        EXPECT_TRUE(got.stream_error) << c.why;
        EXPECT_TRUE(got.messages.empty());
        // The buffer stays failed until the connection is reset.
        SipcMessage* message = nullptr;
        EXPECT_EQ(buffer.next(&message), Cut::StreamError);
        // Lifts the failed state and drops the leftover bytes, which would otherwise run into the
        // next response.
        buffer.clear();
        const std::string fine = response(1);
        buffer.append(fine.data(), fine.size());
        ASSERT_EQ(buffer.next(&message), Cut::Message);
        sipc_free(message);
    }
    EXPECT_TRUE(log.contains("SIP-C stream unusable"));
}

// A server gives a connection it does not know yet a small budget, and a
// larger one once the client has registered.
TEST(ReceiveBuffer, TighterBoundsAndRaisingThem) {
    // 2000 header bytes exceed the bound of 1024, and 5000 body bytes the bound of 4096.
    const std::string big_header = "SIP-C/2.0 200 OK\r\nI: 1\r\nX: " + std::string(2000, 'x');
    const std::string big_body = response(1, std::string(5000, 'b'));
    for (const std::string& stream : {big_header, big_body}) {
        ReceiveBuffer small(1024, 4096);
        EXPECT_TRUE(cut_all(small, stream, 512).stream_error);
    }
    ReceiveBuffer raised(1024, 4096);
    EXPECT_EQ(cut_all(raised, response(1, "small"), 512).messages.size(), 1u);
    EXPECT_FALSE(raised.inside_message());
    raised.set_limits(ReceiveBuffer::kMaxHeaderBlock, ReceiveBuffer::kMaxBody);
    // The head takes 43 bytes, so these 100 end 57 bytes into the body; cut_all() then supplies
    // the other 4943.
    raised.append(big_body.data(), 100);
    EXPECT_TRUE(raised.inside_message());
    Collected rest = cut_all(raised, big_body.substr(100), 512);
    ASSERT_EQ(rest.messages.size(), 1u);
    EXPECT_EQ(strlen(rest.messages[0]->body), 5000u);
}

// The bound is inclusive: a body of kMaxBody bytes still passes.
TEST(ReceiveBuffer, BodyOfExactlyTheLimitIsAccepted) {
    const std::string body(ReceiveBuffer::kMaxBody, 'q');
    ReceiveBuffer buffer;
    Collected got = cut_all(buffer, response(1, body), 1 << 20);
    ASSERT_EQ(got.messages.size(), 1u);
    EXPECT_EQ(got.messages[0]->body_length, static_cast<int>(body.size()));
}

TEST(SipcStream, TheEngineBufferCutsAndClears) {
    sipc_clear_received();
    const std::string two = response(1) + response(2);
    sipc_append_received(two.data(), 10);
    // Preset to true, so the check below proves that the call itself resets it.
    bool stream_error = true;
    EXPECT_EQ(sipc_next_message(&stream_error), nullptr);
    EXPECT_FALSE(stream_error);
    sipc_append_received(two.data() + 10, two.size() - 10);
    EXPECT_EQ(Message(sipc_next_message())->call_id, 1);
    // The second response is still waiting here; clearing must discard it.
    sipc_clear_received();
    EXPECT_EQ(sipc_next_message(&stream_error), nullptr);

    LogCapture log;
    const std::string oversized = "SIP-C/2.0 200 OK\r\nI: 1\r\nL: 99999999\r\n\r\n";
    sipc_append_received(oversized.data(), oversized.size());
    EXPECT_EQ(sipc_next_message(&stream_error), nullptr);
    EXPECT_TRUE(stream_error);
    // Leaves the shared buffer usable for whatever runs next in this process.
    sipc_clear_received();
}

} // namespace
