#include "support/heap.h"

#include "pellio/pellio.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    const char* text;
    const char* plain;
    const char* rich;
};

// Both conversions of each text, side by side. The rich text is what the XML
// library's printer writes at its defaults (four blanks a level, a line feed
// after each element and one more between top-level elements).
const Case kCases[] = {
    // Not XML, or XML without a top-level Font: unchanged from both.
    {"just words & more", "just words & more", "just words & more"},
    {"", "", ""},
    {"<B>bold</B> first", "<B>bold</B> first", "<B>bold</B> first"},
    {"<p>no font</p>", "<p>no font</p>", "<p>no font</p>"},
    // Bold and italic tags go before the text is read.
    {"<Font Color=\"255\" Size=\"10\">one <B>two</B><I> three</I></Font>", "one two three",
     "<Font Color=\"#0000ff\" Size=\"4\">one <B>two</B>\n    <I> three</I>\n</Font>\n"},
    // Character references are resolved in the plain text.
    {"<Font>a &lt; b</Font>", "a < b", "<Font>a &lt; b</Font>\n"},
    // Two Font elements: their texts joined with nothing between.
    {"<Font Face=\"Sans\">left</Font><Font>right</Font>", "leftright",
     "<Font Face=\"Sans\">left</Font>\n\n<Font>right</Font>\n"},
    // A Font whose first child is not text adds nothing; Size 10.5 reads as 10.
    {"<Font Size=\"10.5\"><x/>hidden</Font><Font>shown</Font>", "shown",
     "<Font Size=\"4\">\n    <x/>hidden</Font>\n\n<Font>shown</Font>\n"},
    // Numbers as atoi reads them: blanks, a sign, the low 24 bits of a negative.
    {"<Font Color=\" -1\" Size=\"x\">t</Font>", "t",
     "<Font Color=\"#ffffff\" Size=\"-6\">t</Font>\n"},
    {"<Font Color=\"16777472\">t</Font>", "t", "<Font Color=\"#000100\">t</Font>\n"},
};

TEST(TextFormats, PlainAndRichTextOfEveryKindOfInput) {
    for (const Case& c : kCases) {
        EXPECT_EQ(take_text(pl_msg_no_format(c.text)), c.plain) << c.text;
        EXPECT_EQ(take_text(pl_msg_qt_format(c.text)), c.rich) << c.text;
    }
    EXPECT_EQ(pl_msg_no_format(nullptr), nullptr);
    EXPECT_EQ(pl_msg_qt_format(nullptr), nullptr);
}

} // namespace
