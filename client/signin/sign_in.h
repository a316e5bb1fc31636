// The HTTPS sign-in that turns a mobile number and password into the
// user's nine-digit service number. The server certificate is always
// verified; a CA-file setting lets a client trust the local service's own.
#pragma once

#include <atomic>
#include <string>

struct SignInResult {
    int code = 404; // 0 signed in; 301 no usable uri; 401 refused; 404 no answer
    std::string service_number;
};

// Reads a reply body by plain text search, as the service writes it.
SignInResult parse_sign_in_reply(const std::string& reply, const std::string& domain);

// GET https://HOST/ssiportal/SSIAppSignIn.aspx?mobileno=…&pwd=… and its parsed reply.
// Setting `cancel` (from another thread) aborts the request; it then reads as
// no answer.
SignInResult sign_in_over_https(const std::string& host, const std::string& mobile_no,
                                const std::string& password, const std::string& ca_file,
                                const std::string& domain,
                                const std::atomic<bool>* cancel = nullptr);

// Settings: PELLIO_SIGNIN_HOST (host[:port], default 127.0.0.1:18443) and
// PELLIO_CA_FILE (a PEM file of trusted certificates; default: the system's).
std::string sign_in_host();
std::string sign_in_ca_file();
// PELLIO_SERVICE_DOMAIN, as the core reads it (default pellio.test).
std::string service_domain();
