#include "engine/engine.h"

#include "engine/platform_ops.h"
#include "pellio/pellio.h"

#include <atomic>
#include <mutex>
#include <random>

namespace pellio {

namespace {

std::atomic<int> last_call_id{0};

std::mutex address_lock;
std::string local_ip;
int local_port = 0;

} // namespace

int next_call_id() {
    // fetch_add returns the value before the increment, so a counter at 0 yields 1, and concurrent
    // callers get different ids.
    return last_call_id.fetch_add(1, std::memory_order_acq_rel) + 1;
}

void reset_call_id() {
    last_call_id.store(0, std::memory_order_release);
}

void seed_call_id() {
    // Call id 1 is the registration's; a service numbers the calls it relays
    // far above where a client's own would ever get to.
    constexpr int kLowest = 2;
    constexpr int kHighest = 100'000'000;
    std::random_device random;
    std::uniform_int_distribution<int> pick(kLowest, kHighest);
    last_call_id.store(pick(random), std::memory_order_release);
}

void set_local_address(const char* ip, int port) {
    // A null ip is stored as empty text, which get_ip_network reports as a blank.
    std::lock_guard guard(address_lock);
    local_ip = ip != nullptr ? ip : "";
    local_port = port;
}

std::string get_ip_network() {
    std::lock_guard guard(address_lock);
    return local_ip.empty() ? std::string(" ") : local_ip;
}

int get_part_network() {
    std::lock_guard guard(address_lock);
    return local_port;
}

extern "C" PL_API int pl_close_network(void) {
    ops_close();
    return 1;
}

} // namespace pellio
