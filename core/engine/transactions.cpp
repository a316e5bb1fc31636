/*
 * Keeps a list of heap entries, one per call id, and routes a message to the handler of its call.
 * One mutex guards the list, the CSeq counters and the running and removed marks, while handlers
 * and release functions run outside it, so they may call back into these functions. Removal
 * therefore has two steps: the entry is unlinked under the lock, then freed by the remover or, if
 * handlers are still running, by the dispatch that finishes last.
 */
#include "engine/transactions.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace pellio {

namespace {

// The Transaction comes first so that a Transaction* is an Entry*.
struct Entry {
    Transaction transaction;
    int running = 0;      // handlers running now
    bool removed = false; // taken out of the registry while a handler ran
};

std::mutex registry_lock;
std::vector<Entry*> registry;

Entry* find_locked(int call_id) {
    for (Entry* entry : registry) {
        if (entry->transaction.call_id == call_id) {
            return entry;
        }
    }
    return nullptr;
}

// Takes the entry out of the registry. Returns it when it may be released
// now; a running one is released by its handler's caller afterwards.
Entry* unlink_locked(Entry* entry) {
    // The entry must still be registered, because erasing the end iterator is undefined; callers
    // look it up under the same lock.
    registry.erase(std::find(registry.begin(), registry.end(), entry));
    entry->removed = true;
    return entry->running == 0 ? entry : nullptr;
}

void release(Entry* entry) {
    if (entry == nullptr) {
        return;
    }
    if (entry->transaction.release != nullptr) {
        entry->transaction.release(&entry->transaction);
    }
    delete entry;
}

} // namespace

void transaction_register(const SipcMessage* message, TransactionHandler handler, void* user_data,
                          TransactionRelease release_handler) {
    if (message == nullptr) {
        return;
    }
    auto* entry = new Entry{{handler, user_data, message->call_id, 2, release_handler}};
    Entry* replaced = nullptr;
    {
        std::lock_guard guard(registry_lock);
        if (Entry* old = find_locked(message->call_id); old != nullptr) {
            replaced = unlink_locked(old);
        }
        registry.push_back(entry);
    }
    release(replaced);
}

Transaction* transaction_find(int call_id) {
    std::lock_guard guard(registry_lock);
    Entry* entry = find_locked(call_id);
    return entry != nullptr ? &entry->transaction : nullptr;
}

void transaction_remove(const SipcMessage* message) {
    if (message != nullptr) {
        transaction_remove_call(message->call_id);
    }
}

void transaction_remove_call(int call_id) {
    Entry* removable = nullptr;
    {
        std::lock_guard guard(registry_lock);
        if (Entry* entry = find_locked(call_id); entry != nullptr) {
            removable = unlink_locked(entry);
        }
    }
    release(removable);
}

size_t transaction_count() {
    std::lock_guard guard(registry_lock);
    return registry.size();
}

void transaction_clear_all() {
    std::vector<Entry*> removable;
    {
        std::lock_guard guard(registry_lock);
        for (Entry* entry : registry) {
            entry->removed = true;
            // An entry with a running handler is only marked; its dispatch frees it, although the
            // list no longer holds it.
            if (entry->running == 0) {
                removable.push_back(entry);
            }
        }
        registry.clear();
    }
    for (Entry* entry : removable) {
        release(entry);
    }
}

int next_cseq(int call_id) {
    std::lock_guard guard(registry_lock);
    const Entry* entry = find_locked(call_id);
    return entry != nullptr ? entry->transaction.next_cseq : 1;
}

int take_cseq(int call_id) {
    std::lock_guard guard(registry_lock);
    Entry* entry = find_locked(call_id);
    // Post-increment: a new transaction yields 2 and keeps 3 for the next request.
    return entry != nullptr ? entry->transaction.next_cseq++ : 1;
}

namespace {

void track_cseq_locked(Entry* entry, int cseq) {
    // With next_cseq at 4, a message numbered 5 raises it to 6, while one numbered 3 changes
    // nothing, so the counter never goes back.
    if (entry != nullptr && cseq != 0 && cseq >= entry->transaction.next_cseq) {
        entry->transaction.next_cseq = cseq + 1;
    }
}

} // namespace

void track_cseq(const SipcMessage* message) {
    if (message == nullptr) {
        return;
    }
    std::lock_guard guard(registry_lock);
    track_cseq_locked(find_locked(message->call_id), message->cseq);
}

bool transaction_dispatch(SipcMessage* message) {
    Entry* entry = nullptr;
    {
        std::lock_guard guard(registry_lock);
        entry = find_locked(message->call_id);
        if (entry == nullptr) {
            return false;
        }
        track_cseq_locked(entry, message->cseq);
        // Counted under the same lock as the lookup, so a removal on another thread cannot free
        // the entry between the two steps.
        ++entry->running;
    }
    if (entry->transaction.handler != nullptr) {
        entry->transaction.handler(message, entry->transaction.user_data);
    }
    bool release_now = false;
    {
        std::lock_guard guard(registry_lock);
        --entry->running;
        // Copied to a local because an entry not yet removed may be freed by another thread once
        // the lock drops. If the handler removed its own transaction, running falls from 1 to 0
        // here and this call must release it.
        release_now = entry->removed && entry->running == 0;
    }
    if (release_now) {
        release(entry);
    }
    return true;
}

} // namespace pellio
