/*
 * Seals a UTF-16 secret into printable text and opens it again with AES-256-GCM. The sealed bytes
 * are a random nonce, the ciphertext and the authentication tag, written as hexadecimal behind a
 * prefix. Both directions load the same key file and pass the same fixed context as associated
 * data, so a different key, context or sealed byte makes opening fail. Only sealing may create the
 * key file.
 */
#include "security/data_protection.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr char kPrefix[] = "PLP1:";
constexpr size_t kPrefixLength = sizeof kPrefix - 1;
constexpr size_t kKeySize = 32;
// Twelve bytes is the IV length OpenSSL's GCM takes by default, so neither direction sets one.
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
// Authenticated but not stored in the text; changing it makes every text sealed before unreadable.
constexpr char kContext[] = "libpellio remembered password";

std::string to_hex(const unsigned char* bytes, size_t count) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        // High nibble first: 0x3A becomes '3', then 'A'.
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
    return out;
}

// An odd length or a single character that is not hexadecimal rejects the whole text. Empty text
// gives an empty vector, which the size check in unprotect refuses.
std::optional<std::vector<unsigned char>> from_hex(std::string_view text) {
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    std::vector<unsigned char> bytes(text.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const int high = nibble(text[2 * i]);
        const int low = nibble(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return bytes;
}

// The secret as UTF-16 little-endian bytes.
std::vector<unsigned char> secret_bytes(std::u16string_view secret) {
    std::vector<unsigned char> bytes;
    bytes.reserve(secret.size() * 2);
    for (char16_t c : secret) {
        // Low byte first: 0x53D1 is stored as D1 53, and unprotect joins the pairs in the same
        // order.
        bytes.push_back(static_cast<unsigned char>(c & 0xFF));
        bytes.push_back(static_cast<unsigned char>(c >> 8));
    }
    return bytes;
}

} // namespace

std::filesystem::path DataProtector::default_key_file() {
    const char* config = getenv("XDG_CONFIG_HOME");
    const char* home = getenv("HOME");
    // An empty XDG_CONFIG_HOME counts as unset; without HOME the path starts at the working
    // directory.
    std::filesystem::path base =
        (config != nullptr && config[0] != '\0')
            ? std::filesystem::path(config)
            : std::filesystem::path(home != nullptr ? home : ".") / ".config";
    return base / "libpellio" / "protect.key";
}

DataProtector::DataProtector(std::filesystem::path key_file) : key_file_(std::move(key_file)) {}

// True only when the file holds exactly 32 bytes; after false the contents of `key` must not be
// used.
bool DataProtector::load_key(unsigned char key[32], bool create) const {
    int fd = open(key_file_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
        std::error_code ignored;
        std::filesystem::create_directories(key_file_.parent_path(), ignored);
        chmod(key_file_.parent_path().c_str(), 0700);
        unsigned char fresh[kKeySize];
        // O_EXCL keeps an existing key from being overwritten: if another process created the file
        // in between, the open further down tries that one.
        const int made = open(key_file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (made >= 0) {
            // fsync comes before success is reported, so the key is flushed before any text is
            // sealed under it.
            const bool written = RAND_bytes(fresh, kKeySize) == 1 &&
                                 write(made, fresh, kKeySize) == static_cast<ssize_t>(kKeySize) &&
                                 fsync(made) == 0;
            close(made);
            OPENSSL_cleanse(fresh, sizeof fresh);
            if (!written) {
                // A partial file left here would be found by the next open and fail the size
                // check, so no new key would ever be made.
                unlink(key_file_.c_str());
                return false;
            }
        }
        fd = open(key_file_.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) {
        return false;
    }
    const ssize_t got = read(fd, key, kKeySize);
    unsigned char extra = 0;
    // The second read must meet the end of the file, which rejects a longer file as well as a
    // shorter one.
    const bool exact = got == static_cast<ssize_t>(kKeySize) && read(fd, &extra, 1) == 0;
    close(fd);
    return exact;
}

std::optional<std::string> DataProtector::protect(std::u16string_view secret) const {
    unsigned char key[kKeySize];
    if (!load_key(key, true)) {
        return std::nullopt;
    }
    std::vector<unsigned char> plain = secret_bytes(secret);
    // GCM adds no padding. A secret of 8 units is 16 bytes, so 12 + 16 + 16 = 44 sealed bytes, 88
    // digits and 93 characters with the prefix.
    std::vector<unsigned char> sealed(kNonceSize + plain.size() + kTagSize);
    unsigned char* nonce = sealed.data();
    unsigned char* cipher = nonce + kNonceSize;
    unsigned char* tag = cipher + plain.size();
    // Fresh for each call, because GCM breaks when a nonce is used twice under one key.
    bool ok = RAND_bytes(nonce, kNonceSize) == 1;
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int length = 0;
    // The chain stops at the first failure and still reaches the cleanup below. A null output
    // marks the first update as associated data; the tag exists only after the final call.
    ok = ok && context != nullptr &&
         EVP_EncryptInit_ex(context, EVP_aes_256_gcm(), nullptr, key, nonce) == 1 &&
         EVP_EncryptUpdate(context, nullptr, &length,
                           reinterpret_cast<const unsigned char*>(kContext),
                           sizeof kContext - 1) == 1 &&
         EVP_EncryptUpdate(context, cipher, &length, plain.data(),
                           static_cast<int>(plain.size())) == 1 &&
         EVP_EncryptFinal_ex(context, cipher + length, &length) == 1 &&
         EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, kTagSize, tag) == 1;
    EVP_CIPHER_CTX_free(context);
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(plain.data(), plain.size());
    if (!ok) {
        return std::nullopt;
    }
    return kPrefix + to_hex(sealed.data(), sealed.size());
}

std::optional<std::u16string> DataProtector::unprotect(std::string_view text) const {
    if (text.substr(0, kPrefixLength) != kPrefix) {
        return std::nullopt;
    }
    const auto sealed = from_hex(text.substr(kPrefixLength));
    // An empty secret leaves exactly 28 bytes. The ciphertext must be whole 16-bit units, so an
    // odd remainder is refused.
    if (!sealed || sealed->size() < kNonceSize + kTagSize ||
        (sealed->size() - kNonceSize - kTagSize) % 2 != 0) {
        return std::nullopt;
    }
    unsigned char key[kKeySize];
    if (!load_key(key, false)) {
        return std::nullopt;
    }
    const size_t cipher_size = sealed->size() - kNonceSize - kTagSize;
    const unsigned char* nonce = sealed->data();
    const unsigned char* cipher = nonce + kNonceSize;
    std::vector<unsigned char> tag(cipher + cipher_size, cipher + cipher_size + kTagSize);
    // The spare byte keeps data() non-null for an empty secret; a null output would mean
    // associated data.
    std::vector<unsigned char> plain(cipher_size + 1);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int length = 0;
    // The tag is set before the final call, which checks it; until that succeeds the plain bytes
    // are unauthenticated and must not be used.
    const bool ok = context != nullptr &&
                    EVP_DecryptInit_ex(context, EVP_aes_256_gcm(), nullptr, key, nonce) == 1 &&
                    EVP_DecryptUpdate(context, nullptr, &length,
                                      reinterpret_cast<const unsigned char*>(kContext),
                                      sizeof kContext - 1) == 1 &&
                    EVP_DecryptUpdate(context, plain.data(), &length, cipher,
                                      static_cast<int>(cipher_size)) == 1 &&
                    EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
                    EVP_DecryptFinal_ex(context, plain.data() + length, &length) == 1;
    EVP_CIPHER_CTX_free(context);
    OPENSSL_cleanse(key, sizeof key);
    if (!ok) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::nullopt;
    }
    std::u16string secret;
    // The bound leaves out the spare byte: 4 cipher bytes give a size of 5, so i takes 0 and 2.
    for (size_t i = 0; i + 1 < plain.size(); i += 2) {
        secret.push_back(static_cast<char16_t>(plain[i] | (plain[i + 1] << 8)));
    }
    OPENSSL_cleanse(plain.data(), plain.size());
    return secret;
}
