/*
 * Issues random nonces as hexadecimal text and checks what clients send back for them. To check an
 * answer, the code takes two quoted values out of the Authorization text, rebuilds the expected
 * response from the account's data and the nonce, and compares the two. Nothing is remembered
 * between calls, so the caller must keep each nonce and pass it in again.
 */
#include "digest_check.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>

namespace {

std::string hex_upper(const unsigned char* bytes, size_t count) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

std::string md5_raw(const std::string& data) {
    unsigned char digest[16];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
    // The length is given explicitly because a raw digest may contain zero bytes, which would cut
    // a C string short.
    return std::string(reinterpret_cast<char*>(digest), 16);
}

std::string md5_hex(const std::string& data) {
    const std::string raw = md5_raw(data);
    return hex_upper(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
}

// The quoted value after `name="` in the text, or empty.
std::string quoted(const std::string& text, const std::string& name) {
    const std::string marker = name + "=\"";
    const size_t start = text.find(marker);
    if (start == std::string::npos) {
        return {};
    }
    const size_t end = text.find('"', start + marker.size());
    return end == std::string::npos
               ? std::string()
               : text.substr(start + marker.size(), end - start - marker.size());
}

} // namespace

std::string fresh_nonce() {
    unsigned char bytes[16];
    RAND_bytes(bytes, sizeof bytes);
    return hex_upper(bytes, sizeof bytes);
}

bool digest_answer_is_right(const std::string& authorization, const std::string& uid,
                            const std::string& domain, const std::string& password,
                            const std::string& nonce) {
    const std::string response = quoted(authorization, "response");
    const std::string cnonce = quoted(authorization, "cnonce");
    // The length must be settled here: the comparison below reads 32 bytes from both strings, and
    // a shorter response would be read past its end.
    if (response.size() != 32 || cnonce.empty() || nonce.empty()) {
        return false;
    }
    // The key enters the next hash as 16 raw bytes, while h1 and h2 enter the last one as 32
    // upper-case hexadecimal characters. Swapping the forms changes the result, and a response
    // with lower-case letters does not match.
    const std::string key = md5_raw(uid + ":" + domain + ":" + password);
    const std::string h1 = md5_hex(key + ":" + nonce + ":" + cnonce);
    const std::string h2 = md5_hex("REGISTER:" + uid);
    const std::string expected = md5_hex(h1 + ":" + nonce + ":" + h2);
    // Compared in constant time: the answer must not leak by timing.
    return CRYPTO_memcmp(expected.data(), response.data(), expected.size()) == 0;
}

bool same_secret(const std::string& given, const std::string& expected) {
    // Digests of equal length, so that not even the lengths leak.
    unsigned char a[EVP_MAX_MD_SIZE];
    unsigned char b[EVP_MAX_MD_SIZE];
    unsigned int a_size = 0;
    unsigned int b_size = 0;
    if (EVP_Digest(given.data(), given.size(), a, &a_size, EVP_sha256(), nullptr) != 1 ||
        EVP_Digest(expected.data(), expected.size(), b, &b_size, EVP_sha256(), nullptr) != 1) {
        // A failed hash counts as a mismatch, so unfilled buffers are never compared.
        return false;
    }
    return a_size == b_size && CRYPTO_memcmp(a, b, a_size) == 0;
}
