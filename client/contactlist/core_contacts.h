// Reads the core's contact model into values. The core changes its records
// on its network thread while they are read: each field is loaded once,
// and a record is used only briefly after the event that reported it.
#pragma once

#include "contactlist/contact_list_model.h"

#include <optional>
#include <string>
#include <vector>

namespace client::core_contacts {

std::optional<ContactValue> read_contact(int32_t id);
std::optional<GroupChatValue> read_group(int32_t id);
std::vector<BuddyListValue> read_lists();
std::vector<GroupChatValue> read_groups();
// The contact of that uri, when the core has one.
std::optional<int32_t> contact_id_by_uri(const std::string& uri);
OwnUser read_own();
std::vector<ScheduledSmsValue> read_scheduled();
// Everything, for the snapshot after login.
ContactListModel::Snapshot read_all();
// The service or mobile number an identifier stands for (any identifier).
std::string number_of(int32_t id);
// True for a service number's identifier (false for a mobile number's).
bool is_service_number(int32_t id);

} // namespace client::core_contacts
