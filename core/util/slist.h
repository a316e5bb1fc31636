// Singly linked list of untyped data pointers. Nodes never own their data:
// freeing a list frees the nodes only. NULL is the empty list.
#pragma once

#include "pellio/pellio.h" // SList is part of the public interface

namespace pellio {

// The list with a new node at its tail; on exhausted memory the list is returned unchanged.
SList* slist_append(SList* list, void* data);
// New first node whose successor is `list`; `list` itself when memory is exhausted.
SList* slist_prepend(SList* list, void* data);
// The list without the first node carrying `data`; only that node is freed.
SList* slist_remove(SList* list, const void* data);
SList* slist_copy(const SList* list);
void slist_free(SList* list);
SList* slist_last(SList* list);

} // namespace pellio
