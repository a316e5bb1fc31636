/*
 * Builds SIP-C messages in memory and checks the text they are written as. Most tests create a
 * message, add headers to it and pass it through wire(), while header_names() looks at the header
 * list itself, because writing also reorders the message. The fixture sets the service's own
 * number before each test, since sipc_new_request puts it into the F header. A piece that cannot
 * be written shows up as a null result from sipc_serialize, not at the call that added it.
 */
#include "sipc/sipc_codec.h"
#include "sipc/sipc_message.h"
#include "support/heap.h"
#include "support/log_capture.h"
#include "support/sipc.h"
#include "util/own_number.h"
#include "util/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pellio;

namespace {

std::string wire(SipcMessage* message) {
    return take_text(sipc_serialize(message));
}

// Names come back in list order and in the case they were added with, so a test can check both
// order and spelling.
std::vector<std::string> header_names(const SipcMessage* message) {
    std::vector<std::string> names;
    for (const SList* node = message->headers; node != nullptr; node = node->next) {
        names.emplace_back(static_cast<const SipcHeader*>(node->data)->name);
    }
    return names;
}

class SipcMessageTest : public ::testing::Test {
protected:
    // The number is shared state outside the fixture, so TearDown resets it to keep it from
    // reaching later tests.
    void SetUp() override { own_service_number_set("123456789"); }
    void TearDown() override { own_service_number_set(nullptr); }
};

TEST_F(SipcMessageTest, RequestWithBodyIsWrittenByteForByte) {
    Message request(sipc_new_request("S", 7, 1, "<args><contacts /></args>"));
    sipc_add_header(request.get(), "N", "GetContactList");
    EXPECT_EQ(wire(request.get()), "S pellio.test SIP-C/2.0\r\n"
                                   "F: 123456789\r\n"
                                   "I: 7 \r\n"
                                   "Q: 1 S\r\n"
                                   "N: GetContactList\r\n"
                                   "L: 25\r\n"
                                   "\r\n"
                                   "<args><contacts /></args>");
    // Writing moved L behind N in the message itself.
    EXPECT_EQ(header_names(request.get()), (std::vector<std::string>{"F", "I", "Q", "N", "L"}));
}

TEST_F(SipcMessageTest, ResponseIsWrittenByteForByte) {
    Message response(sipc_new());
    sipc_set_status(response.get(), 200);
    // A response is written from its status alone, so this target must not reach the wire.
    sipc_set_target(response.get(), "Not Found"); // the reason on the wire is always OK
    sipc_add_header(response.get(), "I", "12");
    sipc_add_header(response.get(), "Q", "4 N");
    EXPECT_EQ(wire(response.get()), "SIP-C/2.0 200 OK\r\nI: 12\r\nQ: 4 N\r\n\r\n");
}

TEST_F(SipcMessageTest, RequestWithoutBodyHasNoLengthHeader) {
    Message request(sipc_new_request("R", 1, 1, nullptr));
    EXPECT_EQ(wire(request.get()),
              "R pellio.test SIP-C/2.0\r\nF: 123456789\r\nI: 1 \r\nQ: 1 R\r\n\r\n");
}

// sipc_new_request already added L for the three-byte body, so A and K come after it in the list;
// the writer still has to put L directly before the empty line.
TEST_F(SipcMessageTest, LengthAddedEarlyIsStillWrittenLast) {
    Message request(sipc_new_request("R", 1, 1, "abc"));
    sipc_add_header(request.get(), "A", "Digest response=\"x\"");
    sipc_add_header(request.get(), "K", "multiparty");
    const std::string text = wire(request.get());
    EXPECT_NE(text.find("A: Digest response=\"x\"\r\nK: multiparty\r\nL: 3\r\n\r\nabc"),
              std::string::npos)
        << text;
}

// The old length was 10 and the new one is 6. The name list proves that the old L is gone and not
// merely hidden behind a second one.
TEST_F(SipcMessageTest, SetBodyReplacesTheLengthHeader) {
    Message request(sipc_new_request("M", 3, 1, "first body"));
    sipc_set_body(request.get(), "second");
    EXPECT_EQ(request->body_length, 6);
    EXPECT_STREQ(request->body, "second");
    EXPECT_STREQ(sipc_get_header(request.get(), "l"), "6");
    EXPECT_EQ(header_names(request.get()), (std::vector<std::string>{"F", "I", "Q", "L"}));
}

TEST_F(SipcMessageTest, HeadersAreFoundAndRemovedIgnoringCase) {
    Message message(sipc_new());
    sipc_add_header(message.get(), "K", "SaveHistory");
    sipc_add_header(message.get(), "k", "nudge");
    // A null name adds no header at all, whereas a null value on the next line is stored as an
    // empty string. The final name list, k and X, shows both.
    sipc_add_header(message.get(), nullptr, "ignored");
    sipc_add_header(message.get(), "X", nullptr);
    EXPECT_STREQ(sipc_get_header(message.get(), "k"), "SaveHistory");
    EXPECT_STREQ(sipc_get_header(message.get(), "X"), "");
    EXPECT_EQ(sipc_get_header(message.get(), "T"), nullptr);
    // Only the first match goes: K with SaveHistory is removed and k with nudge then answers the
    // same lookup.
    sipc_remove_header(message.get(), "K");
    EXPECT_STREQ(sipc_get_header(message.get(), "K"), "nudge");
    sipc_remove_header(message.get(), "absent");
    EXPECT_EQ(header_names(message.get()), (std::vector<std::string>{"k", "X"}));
}

TEST_F(SipcMessageTest, CopyIsDeepAndEqual) {
    Message original(sipc_new_request("M", 9, 2, "hello"));
    sipc_add_header(original.get(), "T", "sip:987654321@pellio.test");
    Message copy(sipc_copy(original.get()));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->body, original->body);
    EXPECT_NE(copy->headers, original->headers);
    // The text is taken before the original is released, so the comparison below needs nothing
    // from it. A header or body still shared with the original would be read after its release.
    const std::string before = wire(original.get());
    original.reset();
    EXPECT_EQ(wire(copy.get()), before);
    EXPECT_EQ(copy->call_id, 9);
    EXPECT_EQ(copy->cseq, 2);
}

TEST_F(SipcMessageTest, OversizedPiecesAreRefusedNotTruncated) {
    LogCapture log;
    // The empty line and the body together may take the whole formatting limit.
    const std::string largest(kTextFormatLimit - 2, 'b');
    Message fits(sipc_new_request("M", 1, 1, largest.c_str()));
    const std::string text = wire(fits.get());
    EXPECT_EQ(text.substr(text.size() - largest.size() - 4), "\r\n\r\n" + largest);

    // One byte more than the largest body: with the two bytes of the empty line it comes to the
    // limit plus one.
    const std::string too_big(kTextFormatLimit - 1, 'b');
    Message body(sipc_new_request("M", 1, 1, too_big.c_str()));
    EXPECT_EQ(sipc_serialize(body.get()), nullptr);

    Message header(sipc_new_request("M", 1, 1, nullptr));
    // The value alone fills the limit, so the name, colon and line end push the header line over
    // it.
    sipc_add_header(header.get(), "T", std::string(kTextFormatLimit, 't').c_str());
    EXPECT_EQ(sipc_serialize(header.get()), nullptr);
    EXPECT_TRUE(log.contains("not written"));
}

TEST_F(SipcMessageTest, HeadersThatWouldBreakTheFramingAreRefused) {
    struct Case {
        const char* name;
        const char* value;
    };
    // Written as they are, these would change what the receiver reads: the first value would add
    // its own "L: 0" line, and the name A:B would be read as A, because the first colon ends a
    // name.
    const Case cases[] = {{"T", "sip:1@x\r\nL: 0"}, {"T", "a\nb"}, {"X\r\n", "v"}, {"A:B", "v"}};
    for (const auto& c : cases) {
        Message message(sipc_new_request("M", 1, 1, "hi"));
        sipc_add_header(message.get(), c.name, c.value);
        EXPECT_EQ(sipc_serialize(message.get()), nullptr) << c.name << " " << c.value;
    }
    // With neither a status nor a method there is no start line to write, for a response or for a
    // request.
    Message no_method(sipc_new());
    EXPECT_EQ(sipc_serialize(no_method.get()), nullptr);
}

} // namespace
