// The service side of digest authentication: fresh nonces and the check of
// a client's answer (MD5-sess without qop, upper-case hexadecimal).
#pragma once

#include <string>

std::string fresh_nonce();
// True when the Authorization value answers the nonce for this account.
bool digest_answer_is_right(const std::string& authorization, const std::string& uid,
                            const std::string& domain, const std::string& password,
                            const std::string& nonce);
// Compares two secrets in time that depends on neither of them.
bool same_secret(const std::string& given, const std::string& expected);
