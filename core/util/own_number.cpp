/*
 * Keeps one process-wide string behind a mutex and hands out copies, so a later set never disturbs
 * a reader's value.
 */
#include "util/own_number.h"

#include <mutex>

namespace pellio {

namespace {

std::mutex number_lock;
std::string current_number;

} // namespace

void own_service_number_set(const char* number) {
    std::lock_guard guard(number_lock);
    current_number = number != nullptr ? number : "";
}

std::string own_service_number() {
    std::lock_guard guard(number_lock);
    return current_number;
}

} // namespace pellio
