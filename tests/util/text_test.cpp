/*
 * Checks the text helpers for splitting, comparing, formatting, escaping, hex output and reading
 * decimals. Much of it pins down the edges: null input, size limits and numbers too large for
 * their type. Functions that return new text are read through take_text, and the split function
 * goes through a local wrapper.
 */
#include "support/heap.h"
#include "support/log_capture.h"
#include "util/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

using namespace pellio;

namespace {

// Keeps a refused split (nullopt) apart from an empty text, which gives a list with no parts. The
// parts are copied before the list is freed.
std::optional<std::vector<std::string>> split(const char* text, const char* separator, int limit) {
    StrList list = text_split(text, separator, limit);
    if (list == nullptr) {
        return std::nullopt;
    }
    std::vector<std::string> parts(list, list + strlist_count(list));
    strlist_free(list);
    return parts;
}

using Parts = std::vector<std::string>;

TEST(TextSplit, CutsLeftToRightWithinTheLimit) {
    struct Case {
        const char* text;
        const char* separator;
        int limit;
        Parts expected;
    };
    // A positive limit caps the number of parts and the last one keeps the rest uncut, so "a:b:c"
    // with 2 gives "a" and "b:c". Zero or a negative limit cuts at each separator.
    const Case cases[] = {
        {"a:b:c", ":", 2, {"a", "b:c"}},
        {"a,b,", ",", 0, {"a", "b", ""}},
        {"abc", ",", 0, {"abc"}},
        {"", ",", 0, {}},
        {"SIP-C/2.0 200 OK Done", " ", 3, {"SIP-C/2.0", "200", "OK Done"}},
        {"a b", " ", 1, {"a b"}},
        {"x\r\ny\r\n\r\nz", "\r\n", -1, {"x", "y", "", "z"}},
        {",,", ",", 0, {"", "", ""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split(c.text, c.separator, c.limit), c.expected) << c.text << " / " << c.limit;
    }
}

TEST(TextSplit, RefusesMissingTextOrSeparator) {
    EXPECT_EQ(split(nullptr, ",", 0), std::nullopt);
    EXPECT_EQ(split("a,b", nullptr, 0), std::nullopt);
    EXPECT_EQ(split("a,b", "", 0), std::nullopt);
}

TEST(TextSplit, UnlimitedSplitStopsAtTheHardPartLimit) {
    const std::string many(200000, ',');
    auto parts = split(many.c_str(), ",", 0);
    ASSERT_TRUE(parts.has_value());
    ASSERT_EQ(parts->size(), 102400u);
    // The first 102399 parts are empty and use up one comma each; the last part holds the
    // remaining 97601.
    EXPECT_EQ(parts->back(), std::string(200000 - 102399, ','));
}

TEST(TextCasecmp, ComparesAsciiLettersWithoutCase) {
    EXPECT_EQ(text_casecmp("bn", "BN"), 0);
    EXPECT_NE(text_casecmp("B", "BN"), 0);
    EXPECT_NE(text_casecmp("BN", "B"), 0);
    // A null on either side gives -1, so the sign says nothing about order there.
    EXPECT_EQ(text_casecmp(nullptr, "a"), -1);
    EXPECT_EQ(text_casecmp("a", nullptr), -1);
    // Only A-Z fold: '[' (after 'Z') is not '{' (after 'z').
    EXPECT_NE(text_casecmp("[", "{"), 0);
}

TEST(TextPrintf, FormatsUpToTheLimitAndRefusesBeyondIt) {
    EXPECT_EQ(take_text(text_printf("%s-%d", "call", 42)), "call-42");

    const std::string longest(kTextFormatLimit, 'x');
    EXPECT_EQ(take_text(text_printf("%s", longest.c_str())), longest);

    // Capturing starts before the call that is refused, as its message is checked below. One
    // character over the limit refuses the whole text instead of cutting it.
    LogCapture log;
    EXPECT_EQ(take_text(text_printf("%sy", longest.c_str())), "<null>");
    EXPECT_TRUE(log.contains("refused"));
}

TEST(XmlEscape, ReplacesTheFourMarkupCharacters) {
    EXPECT_EQ(take_text(xml_escape("a<b & \"c\"")), "a&lt;b &amp; &quot;c&quot;");
    // The apostrophe stays as it is, so escaped text fits only attributes in double quotes.
    EXPECT_EQ(take_text(xml_escape("x>y 'q'")), "x&gt;y 'q'");
    EXPECT_EQ(take_text(xml_escape("plain text")), "plain text");
    EXPECT_EQ(xml_escape(nullptr), nullptr);
}

TEST(HexEncodeUpper, WritesTwoDigitsPerByteWithoutTerminator) {
    const unsigned char bytes[] = {0x0A, 0xFF};
    char out[5] = {'.', '.', '.', '.', '.'};
    EXPECT_EQ(hex_encode_upper(out, 4, bytes, 2), 4);
    EXPECT_EQ(std::string(out, 5), "0AFF.");
    // Two bytes need four places, so a size of 3 is refused with -1. The fifth place keeping its
    // dot above shows that no NUL is written.
    EXPECT_EQ(hex_encode_upper(out, 3, bytes, 2), -1);
    EXPECT_EQ(hex_encode_upper(out, 0, bytes, 0), 0);
}

// Leading spaces and a sign are accepted and reading stops at the first other character. Values
// out of range are held at the nearest limit of the type.
TEST(ReadDecimal, ReadsLikeAtoiWithoutOverflow) {
    struct Case {
        const char* text;
        int32_t expected;
    };
    const Case cases[] = {
        {"42", 42},
        {"  7 ", 7},
        {"-12x", -12},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"+5", 5},
        {"99999999999999999999999", INT32_MAX},
        {"-99999999999", INT32_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_decimal_int32(c.text, strlen(c.text)), c.expected) << c.text;
    }
    const DecimalValue huge = read_decimal("123456789012345678901", 21);
    EXPECT_TRUE(huge.overflowed);
    EXPECT_EQ(huge.value, INT64_MAX);
    // Reading never runs past the given length.
    EXPECT_EQ(read_decimal_int32("1234", 2), 12);
}

} // namespace
