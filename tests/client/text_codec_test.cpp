/*
 * Checks the conversions between UTF-8 and UTF-16, and the fallback to GB18030 for file text that
 * is not valid UTF-8.
 */
#include "text/text_codec.h"

#include <gtest/gtest.h>

namespace {

TEST(TextCodec, Utf8AndUtf16RoundTrip) {
    const std::u16string text = u"Li Lei 李雷 😀 é";
    EXPECT_EQ(utf8_to_utf16(utf16_to_utf8(text)), text);
    EXPECT_EQ(utf16_to_utf8(u"李"), "李");
    // It has no UTF-8 form, so the bytes of U+FFFD take its place.
    EXPECT_EQ(utf16_to_utf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD"); // a lone surrogate
}

TEST(TextCodec, BytesThatAreNotUtf8AreReadAsGb18030) {
    EXPECT_TRUE(is_valid_utf8("plain ascii"));
    EXPECT_TRUE(is_valid_utf8("中国"));
    EXPECT_FALSE(is_valid_utf8("\xD6\xD0\xB9\xFA"));
    EXPECT_FALSE(is_valid_utf8("\xC0\x80"));     // an overlong form
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80")); // an encoded surrogate
    EXPECT_EQ(decode_file_text("\xD6\xD0\xB9\xFA"), u"中国");
    EXPECT_EQ(decode_file_text("中国"), u"中国");
    // 0x81 opens a longer sequence; the letter before it is kept.
    EXPECT_EQ(decode_file_text("a\x81"), u"a\uFFFD"); // a cut-off GB18030 sequence
}

} // namespace
