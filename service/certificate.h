// The service's own TLS certificate: made on first start (an EC P-256 key
// and a self-signed certificate for 127.0.0.1 and localhost) and kept in
// the data folder, so that clients can trust it through a CA-file setting.
#pragma once

#include <optional>
#include <string>

struct CertificateFiles {
    std::string certificate; // PEM; also the CA file clients trust
    std::string private_key; // PEM, owner-only
};

// Makes `folder` when missing and checks that it is a real folder of this
// user that nobody else can write to; false with *error otherwise.
bool prepare_data_folder(const std::string& folder, std::string* error);

// The files in `folder`, made when missing; nullopt with *error on failure.
std::optional<CertificateFiles> ensure_certificate(const std::string& folder, std::string* error);
