// A contact as the contact tree's tests put it in a list: its names, its
// list and its presence.
#pragma once

#include "contactlist/contact_list_model.h"

#include <cstdint>
#include <memory>

inline std::shared_ptr<const client::ContactValue> contact(int32_t id, int32_t list,
                                                           const char* name, int presence) {
    auto value = std::make_shared<client::ContactValue>();
    value->id = id;
    value->list = list;
    value->show_name = name;
    value->tree_name = name;
    value->presence = presence;
    return value;
}
