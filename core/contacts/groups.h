// Groups ("qun"): the group list, the group presence subscription and the
// member lists.
#pragma once

#include "pellio/pellio.h"
#include "sipc/sipc_message.h"

namespace pellio {

// Sends PGGetGroupList; 145 or 146 follow.
int get_group_list(SystemMsgCallback callback, void* user_data);
// SUB "PGPresence" for every group, or 147 at once when there is none.
int subscribe_group_presence(SystemMsgCallback callback, void* user_data);
// PGGetGroupMembers for one group; 0 when the id is no group id or has no uri.
int get_group_members(int32_t id, SystemMsgCallback callback, void* user_data);

// For every group, in list order: asks for its member list, then hands the
// group to `open_dialog` (the chat layer opens the group's dialog there).
void load_all_groups(void (*open_dialog)(int32_t group));

// A new SList of Qun from a group-list reply, or NULL.
SList* xml_paser_qunlist(const char* body);
int handle_sub_qun(SipcMessage* message, void* context);
void xml_paser_qun_sub(const char* body);
void xml_paser_qunmember(const char* body);

} // namespace pellio
