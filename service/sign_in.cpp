/*
 * Answers the sign-in over HTTPS: finds a person by mobile number, compares the password and puts
 * the outcome into the status-code of a small XML document. sign_in_server() gives two paths one
 * handler, which passes the query parameters to sign_in_reply(). The server is returned without
 * listening yet; starting it is left to the caller.
 */
#include "sign_in.h"

#include "digest_check.h"
#include "documents.h"

#include <cstdio>

std::string sign_in_reply(const Directory& directory, const std::string& domain,
                          const std::string& mobile_no, const std::string& password) {
    const Person* person = directory.find_by_mobile(mobile_no);
    // A person without a password gets the same 404 as an unknown number, so an empty password
    // given can never match an empty one kept.
    if (person == nullptr || person->password.empty()) {
        return "<results status-code=\"404\" />";
    }
    if (!same_secret(password, person->password)) {
        fprintf(stderr, "pellio-service: sign-in refused for %s\n", mobile_no.c_str());
        return "<results status-code=\"401\" />";
    }
    return "<results status-code=\"200\"><user uri=\"" + user_uri(person->uid, domain) +
           "\" mobile-no=\"" + person->mobile_no + "\" user-id=\"" + person->uid +
           "\" /></results>";
}

std::unique_ptr<httplib::Server> sign_in_server(const CertificateFiles& files,
                                                const Directory& directory, std::string domain) {
    auto server =
        std::make_unique<httplib::SSLServer>(files.certificate.c_str(), files.private_key.c_str());
    if (!server->is_valid()) {
        return nullptr;
    }
    // Holds the directory by reference, so the directory must outlive the server.
    const auto handler = [&directory, domain = std::move(domain)](const httplib::Request& request,
                                                                  httplib::Response& response) {
        const std::string reply = sign_in_reply(
            directory, domain, request.get_param_value("mobileno"), request.get_param_value("pwd"));
        response.set_content(reply, "text/xml");
    };
    server->Get("/ssiportal/SSIAppSignIn.aspx", handler);
    server->Get("/ssiportal/SSIAppSignInV2.aspx", handler);
    return server;
}
