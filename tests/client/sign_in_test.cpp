/*
 * Feeds sign-in replies as plain text to the parser and checks the result code and the service
 * number it takes from them for the domain pellio.test.
 */
#include "signin/sign_in.h"

#include <gtest/gtest.h>

namespace {

TEST(SignInReply, PlainTextRulesDecideTheResult) {
    // Only code 0 comes with a number. A 200 without a usable uri of the own domain turns into
    // 301, a results element with another or an unquoted status into 401, and text without that
    // element into 404.
    const struct {
        const char* reply;
        int code;
        const char* number;
    } cases[] = {
        {"<results status-code=\"200\"><user uri=\"sip:100000001@pellio.test;p=5000\" /></results>",
         0, "100000001"},
        // Whatever stands between "sip:" and "@domain" is the number.
        {"<results status-code=\"200\"><user uri=\"sip:12345678@pellio.test\" /></results>", 0,
         "12345678"},
        {"<results status-code=\"200\"><user uri=\"sip:100000001@other.test\" /></results>", 301,
         ""},
        {"<results status-code=\"200\">@pellio.test sip:100000001</results>", 301, ""},
        {"<results status-code=\"200\" />", 301, ""},
        {"<results status-code=\"401\" />", 401, ""},
        {"<results status-code=\"404\" />", 401, ""},
        {"<results status-code=200><user uri=\"sip:1@pellio.test\" /></results>", 401, ""},
        {"<html>Service Unavailable</html>", 404, ""},
        {"", 404, ""},
    };
    for (const auto& c : cases) {
        const SignInResult result = parse_sign_in_reply(c.reply, "pellio.test");
        EXPECT_EQ(result.code, c.code) << c.reply;
        EXPECT_EQ(result.service_number, c.number) << c.reply;
    }
}

} // namespace
