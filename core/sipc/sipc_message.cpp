#include "sipc/sipc_message.h"

#include "util/mem.h"
#include "util/own_number.h"
#include "util/settings.h"
#include "util/text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace pellio {

namespace {

// The copy is taken before the old text is freed, so a setter given the message's own method or
// target still reads intact memory.
void replace_text(char** field, const char* text) {
    char* copy = text_dup(text);
    free(*field);
    *field = copy;
}

// Returns the pointer that leads to the node, be it the list head or a previous node's next, so
// removal needs no special case for the first header.
SList** find_header_link(SList** link, const char* name) {
    for (; *link != nullptr; link = &(*link)->next) {
        const auto* header = static_cast<const SipcHeader*>((*link)->data);
        if (text_casecmp(header->name, name) == 0) {
            return link;
        }
    }
    return nullptr;
}

} // namespace

SList* sipc_header_node(const char* name, size_t name_length, const char* value,
                        size_t value_length) {
    // The node, the pair and its texts in one block: a message with many
    // headers is parsed and freed with one allocation for each.
    auto* node = static_cast<SList*>(
        malloc(sizeof(SList) + sizeof(SipcHeader) + name_length + value_length + 2));
    if (node == nullptr) {
        return nullptr;
    }
    auto* header = reinterpret_cast<SipcHeader*>(node + 1);
    node->data = header;
    node->next = nullptr;
    header->name = reinterpret_cast<char*>(header + 1);
    memcpy(header->name, name, name_length);
    header->name[name_length] = '\0';
    header->value = header->name + name_length + 1;
    memcpy(header->value, value, value_length);
    header->value[value_length] = '\0';
    return node;
}

SipcMessage* sipc_new() {
    return static_cast<SipcMessage*>(zalloc(sizeof(SipcMessage)));
}

SipcMessage* sipc_new_request(const char* method, int call_id, int cseq, const char* body) {
    SipcMessage* message = sipc_new();
    if (message == nullptr) {
        return nullptr;
    }
    sipc_set_method(message, method);
    sipc_set_target(message, core_setting(CoreSetting::ServiceDomain).c_str());
    message->call_id = call_id;
    message->cseq = cseq;

    char number[24];
    sipc_add_header(message, "F", own_service_number().c_str());
    snprintf(number, sizeof number, "%d ", call_id);
    sipc_add_header(message, "I", number);
    // With cseq 3 and method M the value is "3 M"; a null method leaves "3 ".
    const std::string cseq_value = std::to_string(cseq) + " " + (method != nullptr ? method : "");
    sipc_add_header(message, "Q", cseq_value.c_str());
    if (body != nullptr) {
        sipc_set_body(message, body);
    }
    return message;
}

void sipc_set_status(SipcMessage* message, int status) {
    if (message != nullptr) {
        message->status = status;
    }
}

void sipc_set_method(SipcMessage* message, const char* method) {
    if (message != nullptr) {
        replace_text(&message->method, method);
    }
}

void sipc_set_target(SipcMessage* message, const char* target) {
    if (message != nullptr) {
        replace_text(&message->target, target);
    }
}

void sipc_set_body(SipcMessage* message, const char* text) {
    if (message == nullptr) {
        return;
    }
    const char* body = text != nullptr ? text : "";
    replace_text(&message->body, body);
    // If the copy failed the length is 0, so the new L does not announce bytes the message lacks.
    message->body_length = message->body != nullptr ? static_cast<int>(strlen(body)) : 0;
    char length[24];
    snprintf(length, sizeof length, "%d", message->body_length);
    sipc_remove_header(message, "L");
    sipc_add_header(message, "L", length);
}

void sipc_add_header(SipcMessage* message, const char* name, const char* value) {
    if (message == nullptr || name == nullptr) {
        return;
    }
    const char* text = value != nullptr ? value : "";
    SList* node = sipc_header_node(name, strlen(name), text, strlen(text));
    if (node == nullptr) {
        return;
    }
    if (message->headers == nullptr) {
        message->headers = node;
    } else {
        slist_last(message->headers)->next = node;
    }
}

// The result points into the header's own memory and dies with it: an L value does not outlive the
// next sipc_set_body.
const char* sipc_get_header(const SipcMessage* message, const char* name) {
    if (message == nullptr || name == nullptr) {
        return nullptr;
    }
    for (const SList* node = message->headers; node != nullptr; node = node->next) {
        const auto* header = static_cast<const SipcHeader*>(node->data);
        if (text_casecmp(header->name, name) == 0) {
            return header->value;
        }
    }
    return nullptr;
}

void sipc_remove_header(SipcMessage* message, const char* name) {
    if (message == nullptr || name == nullptr) {
        return;
    }
    SList** link = find_header_link(&message->headers, name);
    if (link == nullptr) {
        return;
    }
    SList* node = *link;
    *link = node->next;
    free(node); // the pair is in the node's block
}

SipcMessage* sipc_copy(const SipcMessage* message) {
    if (message == nullptr) {
        return nullptr;
    }
    SipcMessage* copy = sipc_new();
    if (copy == nullptr) {
        return nullptr;
    }
    copy->status = message->status;
    copy->method = text_dup(message->method);
    copy->target = text_dup(message->target);
    copy->call_id = message->call_id;
    copy->cseq = message->cseq;
    SList** tail = &copy->headers;
    for (const SList* node = message->headers; node != nullptr; node = node->next) {
        const auto* header = static_cast<const SipcHeader*>(node->data);
        *tail = sipc_header_node(header->name, strlen(header->name), header->value,
                                 strlen(header->value));
        if (*tail == nullptr) {
            sipc_free(copy);
            return nullptr;
        }
        tail = &(*tail)->next;
    }
    if (message->body != nullptr) {
        copy->body = text_dup_n(message->body, static_cast<size_t>(message->body_length));
        copy->body_length = message->body_length;
    }
    return copy;
}

void sipc_free(SipcMessage* message) {
    if (message == nullptr) {
        return;
    }
    slist_free(message->headers); // each pair is in its node's block
    free(message->method);
    free(message->target);
    free(message->body);
    free(message);
}

} // namespace pellio
