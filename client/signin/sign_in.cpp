/*
 * Signs a user in with one HTTPS GET and turns the reply text into a result code and service
 * number. While the transfer runs, libcurl passes the body to collect and polls check_cancel.
 * Whatever arrived then goes to parse_sign_in_reply, which decides the result. Host, CA file and
 * domain are arguments of the request; the small functions at the end read them from the
 * environment.
 */
#include "signin/sign_in.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

// The reply is read up to this many bytes; a sign-in answer is short.
constexpr size_t kMaxReply = 1023;
constexpr long kTimeoutSeconds = 30;

// libcurl takes a return value other than the full byte count as a write error. With 1000 bytes
// held and 100 arriving, 23 are appended and 100 is returned.
size_t collect(char* data, size_t size, size_t count, void* target) {
    auto* reply = static_cast<std::string*>(target);
    const size_t bytes = size * count;
    const size_t room = kMaxReply - std::min(kMaxReply, reply->size());
    reply->append(data, std::min(bytes, room));
    return bytes; // the rest is dropped, not an error
}

// Called by libcurl while it waits; a non-zero answer aborts the transfer.
int check_cancel(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return cancel != nullptr && static_cast<const std::atomic<bool>*>(cancel)->load() ? 1 : 0;
}

// Lets unique_ptr release the handle on every return path.
struct CurlFree {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

std::string escaped(CURL* curl, const std::string& text) {
    // The result is allocated by libcurl and must go back through curl_free, which accepts null. A
    // failed escape yields an empty string.
    char* value = curl_easy_escape(curl, text.data(), static_cast<int>(text.size()));
    std::string result = value != nullptr ? value : "";
    curl_free(value);
    return result;
}

std::string setting(const char* name, const char* fallback) {
    const char* value = getenv(name);
    // A variable that is set but empty counts as unset.
    return value != nullptr && value[0] != '\0' ? value : fallback;
}

} // namespace

SignInResult parse_sign_in_reply(const std::string& reply, const std::string& domain) {
    const std::string marker = "results status-code=";
    const size_t results = reply.find(marker);
    if (results == std::string::npos) {
        return {404, {}};
    }
    // The quotes are part of the comparison, so a longer code such as "2000" does not match.
    if (reply.compare(results + marker.size(), 5, "\"200\"") != 0) {
        return {401, {}};
    }
    const size_t sip = reply.find("sip:");
    const size_t at = reply.find("@" + domain);
    if (sip == std::string::npos || at == std::string::npos || at < sip + 4) {
        return {301, {}};
    }
    return {0, reply.substr(sip + 4, at - sip - 4)};
}

SignInResult sign_in_over_https(const std::string& host, const std::string& mobile_no,
                                const std::string& password, const std::string& ca_file,
                                const std::string& domain, const std::atomic<bool>* cancel) {
    static std::once_flag started;
    // Global initialisation must precede the first handle, and call_once keeps simultaneous first
    // sign-ins from running it twice.
    std::call_once(started, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    if (curl == nullptr) {
        return {404, {}};
    }
    // Both values are escaped: a password with "&" or "=" must stay one value.
    std::string url = "https://" + host +
                      "/ssiportal/SSIAppSignIn.aspx?mobileno=" + escaped(curl.get(), mobile_no) +
                      "&pwd=" + escaped(curl.get(), password);
    std::string reply;
    curl_slist* headers =
        curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "https");
    // libcurl keeps only the pointer, so the list must live until the transfer ends and is freed
    // after it.
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, kTimeoutSeconds);
    // Keeps libcurl from using signals for timeouts, which matters when several threads run.
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 requires the certificate to name the host; the option above checks its chain.
    curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYHOST, 2L);
    if (cancel != nullptr) {
        // libcurl calls the progress function only when NOPROGRESS is switched off.
        curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, check_cancel);
        curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));
    }
    if (!ca_file.empty()) {
        curl_easy_setopt(curl.get(), CURLOPT_CAINFO, ca_file.c_str());
    }
    // Transport errors leave the reply as read so far; it decides the result.
    curl_easy_perform(curl.get());
    curl_slist_free_all(headers);
    std::fill(url.begin(), url.end(), '\0'); // it held the password
    // An empty reply, as after a failed connection, lacks the marker and gives 404.
    return parse_sign_in_reply(reply, domain);
}

std::string sign_in_host() {
    return setting("PELLIO_SIGNIN_HOST", "127.0.0.1:18443");
}

std::string sign_in_ca_file() {
    return setting("PELLIO_CA_FILE", "");
}

std::string service_domain() {
    return setting("PELLIO_SERVICE_DOMAIN", "pellio.test");
}
