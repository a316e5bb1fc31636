// The login services a desktop client under test (or measured) uses against
// a local pellio-service: the real ones, with the sign-in trusting that
// service's own certificate.
#pragma once

#include "shell/login_dialog.h"
#include "support/local_servers.h"
#include "support/service_process.h"

#include <string>

inline LoginServices services_of(ServiceProcess& service) {
    LoginServices real = LoginServices::real();
    real.sign_in = [&service](const std::string& mobile, const std::string& password,
                              const std::atomic<bool>& cancel) {
        return sign_in_over_https(service.sign_in_host(), mobile, password, service.certificate,
                                  service_domain(), &cancel);
    };
    return real;
}
