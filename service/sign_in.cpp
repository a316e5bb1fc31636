/*
 * Checks a mobile number and password against the directory and turns the outcome into a small XML
 * text served over HTTPS. The handler passes both request parameters to sign_in_reply(), which
 * asks the guard about a lock-out and reports the outcome back to it.
 */
#include "sign_in.h"

#include "digest_check.h"
#include "documents.h"
#include "refusal_log.h"

std::string sign_in_reply(const Directory& directory, LoginGuard& guard, const std::string& domain,
                          const std::string& mobile_no, const std::string& password) {
    static const std::string refused = "<results status-code=\"401\" />";
    const Person* person = directory.find_by_mobile(mobile_no);
    // A person with no stored password is refused here, since a request without the pwd parameter
    // gives an empty string that could otherwise match.
    if (person == nullptr || person->password.empty()) {
        log_refusal("sign-in", "sign-in refused: no such mobile number");
        return refused;
    }
    // Answered at once, not after the guard's wait: a wait would hold one of
    // the server's few threads, and would tell a known number from an unknown
    // one. The lock-out bounds the guesses all the same.
    const auto now = LoginGuard::Clock::now();
    // The lock-out is asked first, so a locked user's right password is not even compared: it gets
    // the 401 text and goes to failed() like a wrong one.
    if (guard.locked(person->uid, now) || !same_secret(password, person->password)) {
        guard.failed(person->uid, 0, now);
        log_refusal("password", "wrong sign-in for %s", person->uid.c_str());
        return refused;
    }
    guard.succeeded(person->uid);
    return "<results status-code=\"200\"><user uri=\"" + user_uri(person->uid, domain) +
           "\" mobile-no=\"" + person->mobile_no + "\" user-id=\"" + person->uid +
           "\" /></results>";
}

std::unique_ptr<httplib::Server> sign_in_server(const CertificateFiles& files,
                                                const Directory& directory, LoginGuard& guard,
                                                std::string domain) {
    auto server =
        std::make_unique<httplib::SSLServer>(files.certificate.c_str(), files.private_key.c_str());
    if (!server->is_valid()) {
        return nullptr;
    }
    // Both routes copy this handler. It owns its domain but only refers to the directory and the
    // guard, so these must outlive the server.
    const auto handler = [&directory, &guard, domain = std::move(domain)](
                             const httplib::Request& request, httplib::Response& response) {
        const std::string reply =
            sign_in_reply(directory, guard, domain, request.get_param_value("mobileno"),
                          request.get_param_value("pwd"));
        response.set_content(reply, "text/xml");
    };
    server->Get("/ssiportal/SSIAppSignIn.aspx", handler);
    server->Get("/ssiportal/SSIAppSignInV2.aspx", handler);
    return server;
}
