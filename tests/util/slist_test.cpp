/*
 * Checks the singly linked list through the data pointers it holds, in order. Functions that
 * change the list return its head, which callers must store because it can change. Nodes belong to
 * the list but the data does not: the tests store addresses of local variables and still free the
 * lists.
 */
#include "util/slist.h"

#include <gtest/gtest.h>

#include <vector>

using namespace pellio;

namespace {

std::vector<void*> items(const SList* list) {
    std::vector<void*> out;
    for (; list != nullptr; list = list->next) {
        out.push_back(list->data);
    }
    return out;
}

TEST(SList, AppendPrependAndLast) {
    int a = 1, b = 2, c = 3;
    SList* list = slist_append(nullptr, &b);
    list = slist_append(list, &c);
    list = slist_prepend(list, &a);
    EXPECT_EQ(items(list), (std::vector<void*>{&a, &b, &c}));
    EXPECT_EQ(slist_last(list)->data, &c);
    EXPECT_EQ(slist_last(nullptr), nullptr);
    slist_free(list);
}

TEST(SList, RemoveTakesOnlyTheFirstMatchingNode) {
    int a = 1, b = 2;
    SList* list = nullptr;
    for (void* data : {static_cast<void*>(&a), static_cast<void*>(&b), static_cast<void*>(&a)}) {
        list = slist_append(list, data);
    }
    // The list is a, b, a: the first call drops the head and leaves b, a, and the second finds the
    // remaining a.
    list = slist_remove(list, &a);
    EXPECT_EQ(items(list), (std::vector<void*>{&b, &a}));
    list = slist_remove(list, &a);
    EXPECT_EQ(items(list), (std::vector<void*>{&b}));
    int absent = 0;
    list = slist_remove(list, &absent);
    EXPECT_EQ(items(list), (std::vector<void*>{&b}));
    list = slist_remove(list, &b);
    // Removing the last node gives a null head, so nothing is left to free.
    EXPECT_EQ(list, nullptr);
}

TEST(SList, CopyHasNewNodesWithTheSameData) {
    int a = 1, b = 2;
    SList* list = slist_append(slist_append(nullptr, &a), &b);
    SList* copy = slist_copy(list);
    EXPECT_NE(copy, list);
    EXPECT_EQ(items(copy), items(list));
    slist_free(list);
    // Read after the original was freed, so the copy cannot be sharing its nodes.
    EXPECT_EQ(items(copy), (std::vector<void*>{&a, &b}));
    slist_free(copy);
    EXPECT_EQ(slist_copy(nullptr), nullptr);
}

} // namespace
