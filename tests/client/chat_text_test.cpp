#include "text/chat_text.h"

#include <gtest/gtest.h>

namespace {

using client::escape_chat_text;
using client::plain_chat_text;

// What a user typed arrives as typed, whatever characters it holds.
TEST(ChatText, TypedTextsComeBackAsTyped) {
    for (const char* typed :
         {"a<b&c", "&lt;", "&amp;lt;", "<Font>x</Font>", "", "中文 & <> \"'", "5 > 3 && 2 < 4"}) {
        EXPECT_EQ(plain_chat_text(escape_chat_text(typed).c_str()), typed) << typed;
    }
    EXPECT_EQ(escape_chat_text("a<b&c>"), "a&lt;b&amp;c&gt;");
}

TEST(ChatText, BodiesReadAsTheyShow) {
    const struct {
        const char* body;
        const char* shown;
    } cases[] = {
        {"a&lt;b&gt; &amp;amp; &quot;q&quot; &apos;", "a<b> &amp; \"q\" '"}, // a handset's body
        {"<Font Size=\"10\">a &amp; <B>b</B></Font>", "a & b"},              // a desktop client's
        {"&nbsp;&#60; &", "&nbsp;&#60; &"}, // anything else stays as it came
        {"<b>not a Font</b>", "<b>not a Font</b>"},
        {"", ""},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(plain_chat_text(entry.body), entry.shown) << entry.body;
    }
    EXPECT_EQ(plain_chat_text(nullptr), "");
}

} // namespace
