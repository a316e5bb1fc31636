// Allocation, copies and release of the model's records. Every text is a
// malloc-ed copy owned by its record.
#pragma once

#include "pellio/pellio.h"

namespace pellio {

PersonalInfo* personal_info_new();
void personal_info_free(PersonalInfo* info);
// A copy of an account as the contact list stores it: portrait crc 0, no profile.
Account* account_copy_for_list(const Account* account);
void account_free(Account* account);
BuddyList* buddy_list_new(int32_t id, const char* name);
void buddy_list_free(BuddyList* list);
BlacklistEntry* blacklist_entry_copy(const BlacklistEntry* entry);
void blacklist_entry_free(BlacklistEntry* entry);
// An SList of Account with the accounts.
void account_list_free(SList* accounts);
// A deep copy: texts and the receivers' records.
ScheduleSms* schedule_sms_copy(const ScheduleSms* entry);
void schedule_sms_free(ScheduleSms* entry);
void qun_info_free(QunInfo* info);
void qun_free(Qun* qun);

// The same functions for retire(), which passes untyped pointers.
void release_personal_info(void* object);
void release_account(void* object);
void release_buddy_list(void* object);
void release_blacklist_entry(void* object);
void release_qun(void* object);
void release_list_node(void* object);
// An SList of ScheduleSms with its entries.
void release_schedule_list(void* object);
// An SList of QunMember with its members.
void release_member_list(void* object);

} // namespace pellio
