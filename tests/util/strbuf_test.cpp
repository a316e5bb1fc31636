/*
 * Checks how a string buffer picks its capacity, grows and refuses an append that is too long.
 * Each buffer ends with strbuf_finish: 0 hands over the text, 1 discards it and returns null.
 */
#include "support/heap.h"
#include "util/strbuf.h"
#include "util/text.h"

#include <gtest/gtest.h>

#include <string>

using namespace pellio;

namespace {

TEST(StrBuf, StartsWithThePowerOfTwoAboveLengthPlusTwo) {
    struct Case {
        const char* text;
        size_t capacity;
    };
    // The power is strictly above length + 2: "abcde" gives 7 and so 8, while "abcdef" gives 8 and
    // so 16.
    const Case cases[] = {{nullptr, 4}, {"", 4}, {"a", 4}, {"abcde", 8}, {"abcdef", 16}};
    for (const auto& c : cases) {
        StrBuf* buffer = strbuf_new(c.text);
        EXPECT_EQ(buffer->capacity, c.capacity) << (c.text ? c.text : "NULL");
        EXPECT_EQ(std::string(buffer->text), c.text ? c.text : "");
        EXPECT_EQ(buffer->length, std::string(buffer->text).size());
        strbuf_finish(buffer, 1);
    }
}

TEST(StrBuf, GrowsToTheSmallestPowerOfTwoAboveTheNewLength) {
    StrBuf* buffer = strbuf_new(nullptr);
    ASSERT_EQ(strbuf_append_printf(buffer, "%s", "abc"), 1);
    EXPECT_EQ(buffer->capacity, 4u); // 3 + NUL still fits
    // Growth leaves room only for the NUL: length 4 needs more than 4 and gets 8, and adding 13
    // characters makes 17, which gets 32.
    ASSERT_EQ(strbuf_append_printf(buffer, "%d", 4), 1);
    EXPECT_EQ(buffer->capacity, 8u);
    ASSERT_EQ(strbuf_append_printf(buffer, "%s", "56789abcdefgh"), 1);
    EXPECT_EQ(buffer->length, 17u);
    EXPECT_EQ(buffer->capacity, 32u);
    EXPECT_EQ(take_text(strbuf_finish(buffer, 0)), "abc456789abcdefgh");
}

TEST(StrBuf, RefusedAppendLeavesTheTextUnchanged) {
    StrBuf* buffer = strbuf_new("keep");
    const std::string too_long(kTextFormatLimit + 1, 'z');
    EXPECT_EQ(strbuf_append_printf(buffer, "%s", too_long.c_str()), 0);
    EXPECT_EQ(buffer->length, 4u);
    EXPECT_EQ(strbuf_finish(buffer, 1), nullptr);
}

} // namespace
