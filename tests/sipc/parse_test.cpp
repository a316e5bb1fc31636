/*
 * Parses complete SIP-C texts and checks the fields, headers and body that come out. The parse()
 * helper goes through sipc_parse, which gives null for malformed and incomplete input alike; the
 * test of malformed input also calls sipc_parse_header_block to learn the reason. Odd numbers and
 * lengths are not grounds for rejection: they fall back to a limit, to zero or to no body. The
 * last test joins parser and writer by reading back what was written.
 */
#include "sipc/sipc_codec.h"
#include "support/heap.h"
#include "support/sipc.h"

#include <gtest/gtest.h>

#include <string>

using namespace pellio;

namespace {

Message parse(const std::string& text) {
    return Message(sipc_parse(text.c_str()));
}

// The Q value is split at its blank: "2 R" gives sequence number 2 and method R.
TEST(SipcParse, ResponseFieldsComeFromStartLineAndHeaders) {
    Message m = parse("SIP-C/2.0 200 OK\r\nI: 5\r\nQ: 2 R\r\nX: 600\r\n\r\n");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->status, 200);
    EXPECT_STREQ(m->target, "OK");
    EXPECT_EQ(m->call_id, 5);
    EXPECT_EQ(m->cseq, 2);
    EXPECT_STREQ(m->method, "R");
    EXPECT_EQ(m->body_length, 0);
    EXPECT_EQ(m->body, nullptr);
    EXPECT_STREQ(sipc_get_header(m.get(), "X"), "600");
}

// A request is told from a response by its status of 0. The L value matches the seven bytes of the
// body.
TEST(SipcParse, RequestTakesItsMethodFromTheCSeq) {
    Message m =
        parse("BN 123456789 SIP-C/2.0\r\nI: 1\r\nQ: 3 BN\r\nN: contact\r\nL: 7\r\n\r\n<e></e>");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->status, 0);
    EXPECT_EQ(m->cseq, 3);
    EXPECT_STREQ(m->method, "BN");
    EXPECT_STREQ(m->target, "123456789");
    EXPECT_EQ(m->body_length, 7);
    EXPECT_STREQ(m->body, "<e></e>");
}

// Everything after the status code is the reason, so its inner blanks do not split it further.
TEST(SipcParse, ReasonKeepsItsBlanksAndMissingQMeansNoMethod) {
    Message m = parse("SIP-C/2.0 401 Unauthoried Request Here\r\nI: 1\r\nW: Digest x\r\n\r\n");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->status, 401);
    EXPECT_STREQ(m->target, "Unauthoried Request Here");
    EXPECT_EQ(m->method, nullptr);
}

// A line that starts with a blank or tab continues the value before it. Its whole leading run,
// such as tab, blank, tab, shrinks to one blank, and the Q line after it is a header of its own
// again.
TEST(SipcParse, ContinuationLinesJoinWithOneBlank) {
    Message m = parse("SIP-C/2.0 401 Unauthorized\r\nI: 1\r\nW: Digest algorithm=\"MD5-sess\",\r\n"
                      "\t \tnonce=\"ABC\"\r\n  , x\r\nQ: 1 R\r\n\r\n");
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(sipc_get_header(m.get(), "W"), "Digest algorithm=\"MD5-sess\", nonce=\"ABC\" , x");
    EXPECT_STREQ(m->method, "R");
}

TEST(SipcParse, HeaderNamesStayAsWrittenAndValuesLoseLeadingBlanks) {
    // Only the first colon separates name from value, so "k: a:b" keeps a:b. The lower-case i and
    // q still fill call_id and cseq.
    Message m = parse("M 1 SIP-C/2.0\r\ni:\t 42 \r\nq: 9 M\r\nk: a:b\r\n\r\n");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->call_id, 42);
    EXPECT_EQ(m->cseq, 9);
    EXPECT_STREQ(static_cast<SipcHeader*>(m->headers->data)->name, "i");
    EXPECT_STREQ(sipc_get_header(m.get(), "K"), "a:b");
}

TEST(SipcParse, MalformedMessagesAreRejected) {
    struct Case {
        const char* text;
        SipcReject reason;
    };
    const Case cases[] = {
        {"SIP-C/2.0 200\r\nI: 1\r\n\r\n", SipcReject::ShortStartLine},
        {"\r\nI: 1\r\n\r\n", SipcReject::ShortStartLine},
        {"M 1 SIP-C/2.0\r\nI: 1\r\nno colon here\r\n\r\n", SipcReject::HeaderWithoutColon},
        {"SIP-C/2.0 200 OK\r\nQ: 1 R\r\n\r\n", SipcReject::MissingCallId},
        // A line of two characters ends the headers, so the I header after it is not read.
        {"SIP-C/2.0 200 OK\r\nQ: 1 R\r\nab\r\nI: 1\r\n\r\n", SipcReject::MissingCallId},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse(c.text), nullptr) << c.text;
        const std::string text = c.text;
        SipcReject reason = SipcReject::None;
        // The block handed over ends before the empty line, so its last header line comes without
        // a line end.
        EXPECT_EQ(sipc_parse_header_block(text.data(), text.find("\r\n\r\n"), &reason), nullptr);
        EXPECT_EQ(reason, c.reason) << c.text;
    }
}

// The first text lacks the empty line that ends the headers; the second announces 10 body bytes
// but brings 6.
TEST(SipcParse, IncompleteMessagesAreNotReturned) {
    EXPECT_EQ(parse("SIP-C/2.0 200 OK\r\nI: 1\r\n"), nullptr);
    EXPECT_EQ(parse("SIP-C/2.0 200 OK\r\nI: 1\r\nL: 10\r\n\r\n123456"), nullptr);
    EXPECT_EQ(sipc_parse(nullptr), nullptr);
}

// The message itself is still returned, and the text after the empty line is not taken as its
// body.
TEST(SipcParse, OddLengthValuesMeanNoBody) {
    for (const char* length : {"-5", "abc", "", "0"}) {
        Message m = parse(std::string("SIP-C/2.0 200 OK\r\nI: 1\r\nL: ") + length + "\r\n\r\nrest");
        ASSERT_NE(m, nullptr) << length;
        EXPECT_EQ(m->body_length, 0) << length;
        EXPECT_EQ(m->body, nullptr) << length;
    }
}

// Numbers too large for 32 bits stop at the nearest limit instead of wrapping round. "Q: x" has no
// number and no second word, which leaves cseq at 0 and the method null.
TEST(SipcParse, OddNumbersNeverCrash) {
    Message m = parse("SIP-C/2.0 99999999999999999999 OK\r\nI: -99999999999999999999\r\n"
                      "Q: x\r\n\r\n");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->status, INT32_MAX);
    EXPECT_EQ(m->call_id, INT32_MIN);
    EXPECT_EQ(m->cseq, 0);
    EXPECT_EQ(m->method, nullptr);
}

TEST(SipcParse, WhatIsWrittenReadsBackTheSame) {
    Message request(sipc_new_request("M", 17, 4, "<font>hi</font>"));
    sipc_add_header(request.get(), "T", "sip:987654321@pellio.test;p=100");
    sipc_add_header(request.get(), "C", "text/html-fragment");
    const std::string text = take_text(sipc_serialize(request.get()));
    Message back = parse(text);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->call_id, 17);
    EXPECT_EQ(back->cseq, 4);
    EXPECT_STREQ(back->method, "M");
    EXPECT_STREQ(back->body, "<font>hi</font>");
    // Writing the parsed message again must give the same bytes, which also covers header order
    // and the headers not checked one by one above.
    EXPECT_EQ(take_text(sipc_serialize(back.get())), text);
}

} // namespace
