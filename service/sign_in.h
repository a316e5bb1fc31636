// The HTTPS sign-in: a mobile number and password give the user's service
// number, as the uri of a results document.
#pragma once

#include "certificate.h"
#include "directory.h"

#include <httplib.h>

#include <memory>
#include <string>

// The reply document for a sign-in request (status-code 200, 401 or 404).
std::string sign_in_reply(const Directory& directory, const std::string& domain,
                          const std::string& mobile_no, const std::string& password);
// A TLS server on the certificate, or nullptr when the files are unusable.
std::unique_ptr<httplib::Server> sign_in_server(const CertificateFiles& files,
                                                const Directory& directory, std::string domain);
