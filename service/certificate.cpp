/*
 * Makes a data folder fit to hold a private key and keeps a PEM key and certificate pair in it.
 * ensure_certificate first has prepare_data_folder accept the folder, then takes a file lock, and
 * only under that lock looks for the two files. When either is missing it generates a key, has
 * self_signed build the certificate around it, and puts both in place through write_file. Failures
 * come back as false or nullopt with a text in *error, which callers must point at a real string.
 */
#include "certificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// 3650 days, or 315,360,000 seconds, which still fits a 32-bit long. Leap days are not counted, so
// the end falls slightly short of ten calendar years.
constexpr long kValiditySeconds = 10L * 365 * 24 * 3600;

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};

// The certificate is passed as both issuer and subject because it signs itself. X509_add_ext
// stores a copy, so the extension is freed here whether or not it was added; freeing null does
// nothing.
bool add_extension(X509* cert, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    const bool added = extension != nullptr && X509_add_ext(cert, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

std::unique_ptr<X509, CertFree> self_signed(EVP_PKEY* key) {
    std::unique_ptr<X509, CertFree> cert(X509_new());
    unsigned char serial[8];
    if (cert == nullptr || RAND_bytes(serial, sizeof serial) != 1) {
        return nullptr;
    }
    // Clearing the top bit keeps the number below 2^63: a first byte of 0xff becomes 0x7f.
    serial[0] &= 0x7f; // a positive serial number
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    const bool ok = number != nullptr &&
                    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get())) != nullptr;
    BN_free(number);
    X509_NAME* name = X509_get_subject_name(cert.get());
    // The chain stops at the first failure, and its order matters: the issuer is copied from the
    // subject once CN is in it, and signing comes last because the signature covers all fields set
    // before. Version 2 is the encoded value for X.509 v3, which extensions need. The start lies
    // 3600 seconds back, so a client whose clock runs slightly behind still accepts it.
    if (!ok || X509_set_version(cert.get(), 2) != 1 ||
        X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) == nullptr ||
        X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValiditySeconds) == nullptr ||
        X509_set_pubkey(cert.get(), key) != 1 ||
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("pellio-service local"),
                                   -1, -1, 0) != 1 ||
        X509_set_issuer_name(cert.get(), name) != 1 ||
        !add_extension(cert.get(), NID_basic_constraints, "critical,CA:TRUE") ||
        !add_extension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign") ||
        !add_extension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") ||
        X509_sign(cert.get(), key, EVP_sha256()) <= 0) {
        return nullptr;
    }
    return cert;
}

// Writes through `write` into path.tmp (with `mode`), then renames it over path.
// The temporary file is made new (a link or file left there is removed, not
// followed), so nothing planted in its place can receive the key.
template <typename Write> bool write_file(const std::string& path, mode_t mode, Write write) {
    const std::string temporary = path + ".tmp";
    unlink(temporary.c_str());
    const int fd =
        open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    // On success the FILE owns the descriptor and fclose closes both; if fdopen fails, the
    // descriptor must be closed by hand.
    FILE* file = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (file == nullptr) {
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    const bool written = write(file);
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file. Any failure up to there leaves `path` as it was.
    const bool closed = fflush(file) == 0 && fsync(fileno(file)) == 0;
    fclose(file);
    return written && closed && rename(temporary.c_str(), path.c_str()) == 0;
}

bool exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// The folder holds a private key: it must be a real folder (not a link) of
// this user that nobody else can write to, or another local user could
// plant files or links in it. An empty text when it is; else the reason.
std::string unsafe_folder_reason(const std::string& folder) {
    struct stat info {};
    // lstat looks at the link itself, where stat would report the folder behind it and let a link
    // pass.
    if (lstat(folder.c_str(), &info) != 0) {
        return "cannot inspect " + folder + ": " + strerror(errno);
    }
    if (!S_ISDIR(info.st_mode)) {
        return folder + " is not a folder (a link?)";
    }
    if (info.st_uid != geteuid()) {
        return folder + " belongs to another user";
    }
    // Only write bits count: mode 0755 passes, while 0775 is refused for its group write bit.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return folder + " can be written by others (chmod go-w)";
    }
    return {};
}

} // namespace

bool prepare_data_folder(const std::string& folder, std::string* error) {
    // Only the last path component is created, so a missing parent is an error. EEXIST says only
    // that the name is taken, perhaps by a file or a link, hence the check that follows.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = "cannot create " + folder + ": " + strerror(errno);
        return false;
    }
    if (const std::string reason = unsafe_folder_reason(folder); !reason.empty()) {
        *error = "refusing the data folder: " + reason;
        return false;
    }
    return true;
}

std::optional<CertificateFiles> ensure_certificate(const std::string& folder, std::string* error) {
    if (!prepare_data_folder(folder, error)) {
        return std::nullopt;
    }
    CertificateFiles files{folder + "/service-cert.pem", folder + "/service-key.pem"};
    // Two services starting together make the files once.
    const std::string lock_path = folder + "/.certificate.lock";
    const int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    // flock waits while another process holds the lock; the one that waited then finds both files
    // and makes nothing.
    if (lock < 0 || flock(lock, LOCK_EX) != 0) {
        *error = "cannot lock " + lock_path;
        if (lock >= 0) {
            close(lock);
        }
        return std::nullopt;
    }
    // One missing file means a new pair, since a certificate fits only the key it was made with.
    bool ok = exists(files.certificate) && exists(files.private_key);
    if (!ok) {
        std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_EC_gen("P-256"));
        auto cert = key != nullptr ? self_signed(key.get()) : nullptr;
        // A null key or certificate ends the chain before the lambdas use it. No cipher is given,
        // so the key is stored unencrypted and relies on its 0600 mode.
        ok = cert != nullptr &&
             write_file(files.private_key, 0600,
                        [&key](FILE* file) {
                            return PEM_write_PrivateKey(file, key.get(), nullptr, nullptr, 0,
                                                        nullptr, nullptr) == 1;
                        }) &&
             write_file(files.certificate, 0644,
                        [&cert](FILE* file) { return PEM_write_X509(file, cert.get()) == 1; });
        if (!ok) {
            *error = "cannot make the certificate in " + folder;
        }
    }
    flock(lock, LOCK_UN);
    close(lock);
    return ok ? std::optional<CertificateFiles>(files) : std::nullopt;
}
