// A fixed list of functions that upper layers hand to a lower one, so the
// lower layer can call them without knowing (or including) who they are.
// Registration and calls may come from any thread; nothing is ever removed.
#pragma once

#include <atomic>
#include <cstddef>

namespace pellio {

template <typename Hook, size_t Slots = 8> class HookList {
public:
    // True when added or already there; false when every slot is taken.
    bool add(Hook hook) {
        for (auto& slot : slots_) {
            Hook empty = nullptr;
            if (slot.compare_exchange_strong(empty, hook, std::memory_order_acq_rel) ||
                empty == hook) {
                return true;
            }
        }
        return false;
    }

    template <typename... Args> void run(Args... args) const {
        for (const auto& slot : slots_) {
            if (const Hook hook = slot.load(std::memory_order_acquire)) {
                hook(args...);
            }
        }
    }

private:
    std::atomic<Hook> slots_[Slots]{};
};

} // namespace pellio
