/*
 * Holds the one server configuration of the process behind a lock. Navigation replies and the
 * application's "@"-separated address text write it; the connection code reads it through
 * sipc_proxy_target, which fills in defaults. Readers work on a snapshot, so the host and port
 * they see come from the same moment.
 */
#include "net/server_config.h"

#include "pellio/pellio.h"
#include "util/settings.h"
#include "util/text.h"

#include <cstring>
#include <mutex>

namespace pellio {

namespace {

constexpr int kDefaultSipcPort = 8080;

std::mutex config_lock;
ServerConfig config;

// Makes an empty field count as unset, which the checks for a missing host or URL depend on.
std::optional<std::string> present(const char* text) {
    if (text == nullptr || text[0] == '\0') {
        return std::nullopt;
    }
    return std::string(text);
}

} // namespace

ServerConfig server_config() {
    std::lock_guard guard(config_lock);
    // The copy is made before the guard unlocks.
    return config;
}

void server_config_store_navigation(const std::optional<std::string>& http_tunnel,
                                    const std::optional<std::string>& sign_in_url,
                                    const std::optional<std::string>& plain_sign_in_url,
                                    const std::optional<std::string>& sipc_proxy) {
    std::lock_guard guard(config_lock);
    config.http_tunnel = http_tunnel;
    config.sign_in_url = sign_in_url;
    config.plain_sign_in_url = plain_sign_in_url;
    // The three URLs above are already replaced at this point; only the proxy address survives its
    // absence.
    if (!sipc_proxy) {
        return;
    }
    config.proxy_text = sipc_proxy;
    const size_t colon = sipc_proxy->find(':');
    config.proxy_host = sipc_proxy->substr(0, colon);
    // Without a port the address is still usable: connect to the usual one.
    config.proxy_port =
        colon == std::string::npos
            ? kDefaultSipcPort
            : read_decimal_int32(sipc_proxy->data() + colon + 1, sipc_proxy->size() - colon - 1);
}

bool server_config_needs_navigation() {
    std::lock_guard guard(config_lock);
    // The plain sign-in URL is not required, nor is a port, since sipc_proxy_target supplies one.
    return !config.proxy_host || !config.sign_in_url;
}

void server_config_set_long_sms(int flag) {
    std::lock_guard guard(config_lock);
    config.long_sms = flag;
}

void server_config_reset() {
    std::lock_guard guard(config_lock);
    config = ServerConfig{};
}

// A stored port counts only together with a stored host; a port of 0 or below gives way to the
// default.
void sipc_proxy_target(std::string* host, int* port) {
    const ServerConfig current = server_config();
    *host = current.proxy_host ? *current.proxy_host : core_setting(CoreSetting::DefaultSipcProxy);
    *port = (current.proxy_host && current.proxy_port > 0) ? current.proxy_port : kDefaultSipcPort;
}

extern "C" PL_API int pl_set_serve_address(const char* text) {
    StrList parts = text_split(text, "@", 4);
    if (strlist_count(parts) != 4) {
        strlist_free(parts);
        return 0;
    }
    {
        std::lock_guard guard(config_lock);
        config.proxy_host = present(parts[0]);
        config.proxy_port = read_decimal_int32(parts[1], strlen(parts[1]));
        config.sign_in_url = present(parts[2]);
        config.plain_sign_in_url = present(parts[3]);
    }
    strlist_free(parts);
    return 1;
}

extern "C" PL_API char* pl_get_serve_address(void) {
    const ServerConfig current = server_config();
    // Stricter than sipc_proxy_target: an unset port gives null here instead of the default. Only
    // the plain URL may be missing, and "error" then fills its place so that the text keeps four
    // parts.
    if (!current.proxy_host || current.proxy_port == 0 || !current.sign_in_url) {
        return nullptr;
    }
    return text_printf("%s@%d@%s@%s", current.proxy_host->c_str(), current.proxy_port,
                       current.sign_in_url->c_str(),
                       current.plain_sign_in_url ? current.plain_sign_in_url->c_str() : "error");
}

// Clears what server_config_needs_navigation tests, so it returns true until an address is stored
// again. The tunnel, the presence and the SMS flag are kept.
extern "C" PL_API void pl_set_unknow_serve_address(void) {
    std::lock_guard guard(config_lock);
    config.proxy_host.reset();
    config.proxy_port = 0;
    config.sign_in_url.reset();
    config.plain_sign_in_url.reset();
}

extern "C" PL_API void pl_set_login_status(int presence) {
    std::lock_guard guard(config_lock);
    config.login_presence = presence;
}

} // namespace pellio
