/*
 * Builds and edits chains of malloc-ed nodes; an operation may change the first node, so callers
 * must keep the returned head in place of the one they passed.
 */
#include "util/slist.h"

#include <cstdlib>

namespace pellio {

namespace {

SList* new_node(void* data, SList* next) {
    auto* node = static_cast<SList*>(malloc(sizeof(SList)));
    if (node != nullptr) {
        node->data = data;
        node->next = next;
    }
    return node;
}

} // namespace

SList* slist_append(SList* list, void* data) {
    SList* node = new_node(data, nullptr);
    if (node == nullptr) {
        return list;
    }
    if (list == nullptr) {
        return node;
    }
    slist_last(list)->next = node;
    return list;
}

SList* slist_prepend(SList* list, void* data) {
    SList* node = new_node(data, list);
    return node != nullptr ? node : list;
}

SList* slist_remove(SList* list, const void* data) {
    // `link` addresses the pointer leading to the current node, first the local head and then each
    // `next`, so unlinking the first node needs no special case.
    for (SList** link = &list; *link != nullptr; link = &(*link)->next) {
        if ((*link)->data == data) {
            SList* found = *link;
            *link = found->next;
            free(found);
            break;
        }
    }
    return list;
}

SList* slist_copy(const SList* list) {
    SList* head = nullptr;
    SList** tail = &head;
    for (const SList* node = list; node != nullptr; node = node->next) {
        *tail = new_node(node->data, nullptr);
        // The failed node left a NULL at the tail, so the partial copy is a terminated list that
        // slist_free can walk.
        if (*tail == nullptr) {
            slist_free(head);
            return nullptr;
        }
        tail = &(*tail)->next;
    }
    return head;
}

void slist_free(SList* list) {
    while (list != nullptr) {
        SList* next = list->next;
        free(list);
        list = next;
    }
}

SList* slist_last(SList* list) {
    if (list == nullptr) {
        return nullptr;
    }
    while (list->next != nullptr) {
        list = list->next;
    }
    return list;
}

} // namespace pellio
