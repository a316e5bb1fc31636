#include "text/terminal_text.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    std::string text;
    std::string shown;
};

TEST(TerminalText, OnlyHarmlessTextReachesTheTerminal) {
    const Case cases[] = {
        {"plain words", "plain words"},
        {"张三 says hi", "张三 says hi"},
        {"\x1b[2Jclear", "\\x1b[2Jclear"}, // C0: the escape itself
        {"bell\x07 del\x7f", "bell\\x07 del\\x7f"},
        {"\xc2\x9b"
         "31m",
         "\\x9b31m"}, // C1 CSI, properly encoded
        {"\xc2\x9d"
         "0;title\x07",
         "\\x9d0;title\\x07"}, // C1 OSC
        {"raw\x9b"
         "31m",
         "raw\\x9b31m"}, // a lone 8-bit CSI byte: not UTF-8
        {"\xff\xfe", "\\xff\\xfe"},
        {"\xc0\xaf", "\\xc0\\xaf"},          // overlong "/"
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"}, // a surrogate
        {"\xe4\xbd", "\\xe4\\xbd"},          // cut in the middle of a character
        {"abc\xe2\x80\xae"
         "gpj.exe",
         "abc\\u202egpj.exe"},                            // right-to-left override
        {"\xe2\x81\xa6x\xe2\x81\xa9", "\\u2066x\\u2069"}, // isolates
        {"emoji \xf0\x9f\x98\x80", "emoji \xf0\x9f\x98\x80"},
        {"line\nbreak", "line\\x0abreak"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(terminal_safe(c.text), c.shown) << c.shown;
    }
}

} // namespace
