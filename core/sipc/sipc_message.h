// One SIP-C message in memory: start line fields, ordered one-letter
// headers and an optional text body. The message owns all of its texts.
#pragma once

#include "util/slist.h"

#include <cstddef>
#include <memory>

namespace pellio {

// Header pair; name and value live in the pair's own allocation.
struct SipcHeader {
    char* name;
    char* value;
};

struct SipcMessage {
    int status;      // 0 for a request
    char* method;    // request method, or the method named by the Q header
    char* target;    // request target, or the reason text of a response
    int call_id;     // I header
    int cseq;        // number of the Q header
    SList* headers;  // SipcHeader*, in wire order; names may repeat
    int body_length; // bytes of body; 0 when there is none
    char* body;      // NUL-terminated, or NULL
};

SipcMessage* sipc_new();
// Request to the service domain with F (own service number), I ("<id> ")
// and Q ("<cseq> <method>"), then the body and its L header when given.
SipcMessage* sipc_new_request(const char* method, int call_id, int cseq, const char* body);

void sipc_set_status(SipcMessage* message, int status);
void sipc_set_method(SipcMessage* message, const char* method);
void sipc_set_target(SipcMessage* message, const char* target);
// Body becomes a copy of `text` (NULL counts as empty); L is replaced by its length.
void sipc_set_body(SipcMessage* message, const char* text);

// Appends a copy of the pair (a NULL value is stored empty); nothing for a NULL name.
void sipc_add_header(SipcMessage* message, const char* name, const char* value);
// Value of the first header with that name (ignoring case), or NULL.
const char* sipc_get_header(const SipcMessage* message, const char* name);
void sipc_remove_header(SipcMessage* message, const char* name);

SipcMessage* sipc_copy(const SipcMessage* message);
void sipc_free(SipcMessage* message);

// The owning handle for code that makes or takes a message: freed when it goes.
struct SipcFree {
    void operator()(SipcMessage* message) const { sipc_free(message); }
};
using SipcPtr = std::unique_ptr<SipcMessage, SipcFree>;

// Internal: a list node carrying a header pair, both in a single allocation
// that freeing the node frees (NULL when memory is exhausted).
SList* sipc_header_node(const char* name, size_t name_length, const char* value,
                        size_t value_length);

} // namespace pellio
