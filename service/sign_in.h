// The HTTPS sign-in: a mobile number and password give the user's service
// number, as the uri of a results document.
#pragma once

#include "certificate.h"
#include "directory.h"
#include "login_guard.h"

#include <httplib.h>

#include <memory>
#include <string>

// The reply document for a sign-in request: status-code 200 with the user,
// else one and the same refusal whether the number is unknown, the password
// wrong or the user locked out, so that numbers cannot be tried for
// existence. A wrong password counts with the guard that registration uses.
std::string sign_in_reply(const Directory& directory, LoginGuard& guard, const std::string& domain,
                          const std::string& mobile_no, const std::string& password);
// A TLS server on the certificate, or nullptr when the files are unusable.
std::unique_ptr<httplib::Server> sign_in_server(const CertificateFiles& files,
                                                const Directory& directory, LoginGuard& guard,
                                                std::string domain);
