/*
 * Keeps the process-wide proxy record and the flag that says whether to use it. pl_set_proxy
 * stores a deep copy, and proxy_in_use hands the connection code its own copy, so a later change
 * cannot disturb a connection attempt. Because pl_get_proxy exposes the stored record itself, a
 * replaced record is retired instead of freed, until proxy_settings_release_retired runs.
 */
#include "net/proxy_settings.h"

#include "util/text.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace pellio {

namespace {

void free_info(ProxyInfo* info) {
    if (info != nullptr) {
        free(info->host);
        free(info->port);
        free(info->user_name);
        text_free_secret(info->password);
        free(info);
    }
}

// The settings live for the whole process; records handed out by
// pl_get_proxy stay valid until pl_terminate even when replaced.
struct ProxyStore {
    ProxyInfo* stored = nullptr;
    std::vector<ProxyInfo*> retired;
    ~ProxyStore() {
        free_info(stored);
        for (ProxyInfo* info : retired) {
            free_info(info);
        }
    }
};

// Guards the store; the flag is atomic and can be switched without it.
std::mutex settings_lock;
ProxyStore store;
std::atomic<int> use_proxy{0};

// Keeps null apart from empty: an empty user name or password still counts as given in
// has_credentials().
std::optional<std::string> optional_text(const char* text) {
    return text != nullptr ? std::optional<std::string>(text) : std::nullopt;
}

} // namespace

ProxyCopy ProxyCopy::of(const ProxyInfo& info) {
    return ProxyCopy{info.host != nullptr ? info.host : "", info.port != nullptr ? info.port : "",
                     optional_text(info.user_name), optional_text(info.password), info.type};
}

std::optional<ProxyCopy> proxy_in_use() {
    std::lock_guard guard(settings_lock);
    if (use_proxy.load() == 0 || store.stored == nullptr) {
        return std::nullopt;
    }
    return ProxyCopy::of(*store.stored);
}

// Frees the retired records only; the current one stays in use.
void proxy_settings_release_retired() {
    std::lock_guard guard(settings_lock);
    for (ProxyInfo* info : store.retired) {
        free_info(info);
    }
    store.retired.clear();
}

extern "C" PL_API int pl_set_proxy(const ProxyInfo* settings) {
    // Host and port are required even for type 0, which switches the proxy off.
    if (settings == nullptr || settings->type < 0 || settings->type >= 5 ||
        settings->host == nullptr || settings->host[0] == '\0' || settings->port == nullptr ||
        settings->port[0] == '\0') {
        return 0;
    }
    auto* copy = static_cast<ProxyInfo*>(calloc(1, sizeof(ProxyInfo)));
    if (copy == nullptr) {
        return 0;
    }
    copy->host = text_dup(settings->host);
    copy->port = text_dup(settings->port);
    copy->user_name = text_dup(settings->user_name);
    copy->password = text_dup(settings->password);
    copy->type = settings->type;
    std::lock_guard guard(settings_lock);
    if (store.stored != nullptr) {
        store.retired.push_back(store.stored);
    }
    store.stored = copy;
    // Storing settings also decides the flag, overriding an earlier pl_setProxyEnabled.
    use_proxy.store(settings->type != 0 ? 1 : 0);
    return 1;
}

// The pointer remains the store's property: the caller must not free it. Null until settings have
// been stored.
extern "C" PL_API ProxyInfo* pl_get_proxy(void) {
    std::lock_guard guard(settings_lock);
    return store.stored;
}

// Leaves the settings alone; with none stored, proxy_in_use still returns nothing.
extern "C" PL_API void pl_setProxyEnabled(int flag) {
    use_proxy.store(flag);
}

extern "C" PL_API int pl_proxyEnabled(void) {
    return use_proxy.load();
}

} // namespace pellio
