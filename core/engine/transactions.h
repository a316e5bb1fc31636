// The registry of pending transactions: call id -> response handler. At
// most one per call id. Handlers run on the network thread without the
// registry lock; a transaction removed while its handler runs is released
// when the handler returns, so its user data is never freed under it.
#pragma once

#include "sipc/sipc_message.h"

namespace pellio {

struct Transaction;

using TransactionHandler = int (*)(SipcMessage* message, void* user_data); // result ignored
using TransactionRelease = void (*)(Transaction* transaction);

struct Transaction {
    TransactionHandler handler;
    void* user_data;
    int call_id;
    int next_cseq;              // 2 when registered
    TransactionRelease release; // usually frees the user data; may be NULL
};

// Registers for the message's call id, replacing (and releasing) any other.
void transaction_register(const SipcMessage* message, TransactionHandler handler, void* user_data,
                          TransactionRelease release);
// The transaction of that call id, or NULL. Only for the thread that owns
// the transaction's flow; the record goes when the transaction is removed.
Transaction* transaction_find(int call_id);
void transaction_remove(const SipcMessage* message);
void transaction_remove_call(int call_id);
// How many are registered (the tests watch for leftovers).
size_t transaction_count();
void transaction_clear_all();

// The CSeq for the next request on the call, taken: read and advanced in one
// step, so two threads sending on one call never use the same number. 1 (and
// nothing advanced) when no transaction has that call id.
int take_cseq(int call_id);
// What take_cseq would give now, without taking it.
int next_cseq(int call_id);
// Raises the next CSeq past the message's CSeq for its dialog.
void track_cseq(const SipcMessage* message);

// Network thread: tracks the CSeq and calls the handler of the message's
// transaction. False when no transaction has its call id.
bool transaction_dispatch(SipcMessage* message);

} // namespace pellio
