/*
 * Checks base64_encode on texts of each remainder modulo three, on bytes above 0x7F, on an
 * embedded zero byte and on a null pointer.
 */
#include "support/heap.h"
#include "util/base64.h"

#include <gtest/gtest.h>

using namespace pellio;

namespace {

TEST(Base64, EncodesWithFillCharacters) {
    struct Case {
        const char* text;
        const char* encoded;
    };
    const Case cases[] = {{"abc", "YWJj"},
                          {"ab", "YWI="},
                          {"a", "YQ=="},
                          {"user:pass", "dXNlcjpwYXNz"},
                          {"\xff\xfe\xfd\x80", "//79gA=="}};
    for (const Case& c : cases) {
        size_t length = 0;
        // Length 0 makes the encoder measure the text up to its NUL; the out parameter receives
        // the encoded length, not the input's.
        const std::string encoded =
            take_text(base64_encode(reinterpret_cast<const unsigned char*>(c.text), 0, &length));
        EXPECT_EQ(encoded, c.encoded) << c.text;
        EXPECT_EQ(length, encoded.size());
    }
    // An explicit length carries the zero byte through: 61 00 62 splits into the six-bit values
    // 24, 16, 1 and 34, giving "YQBi".
    const unsigned char with_nul[] = {'a', 0, 'b'};
    EXPECT_EQ(take_text(base64_encode(with_nul, 3)), "YQBi");
    EXPECT_EQ(base64_encode(nullptr, 3), nullptr);
}

} // namespace
