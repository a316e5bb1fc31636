// The in-memory model of the signed-in user and the contact list. The
// network thread changes it under the model lock; accessors read under the
// same lock. Published records are changed field by field with single
// stores, and what is replaced is retired (see retired.h), never freed
// under a reader. No event is emitted while the lock is held.
#pragma once

#include "pellio/pellio.h"

#include <cstdint>
#include <mutex>

namespace pellio {

std::recursive_mutex& model_lock();

// The single UserRecord, created when missing (own state 68, score -1).
UserRecord* user_record();
// pl_terminate: frees the record, its lists and everything retired.
void user_record_free();
// Logout: the record and its lists are retired whole (freed after the grace
// period); the next access makes a new, empty one.
void user_record_retire();
// Sets the uid (and own id) and password a login starts with.
void user_record_set_login(const char* uid, const char* password);
// Whether the service has accepted our registration on the current
// connection: requests written before it would be thrown away with the
// queue when the connection is made again.
bool user_registered();

// A single load of a field that the network thread may be changing.
template <typename T> T model_load(T* field) {
    return __atomic_load_n(field, __ATOMIC_ACQUIRE);
}

// Single-store updates of fields that readers may be reading.
void model_store(int32_t* field, int32_t value);
void model_store_text(char** field, const char* text); // copies; the old text is retired
// The account's profile, created empty when it has none.
PersonalInfo* model_personal_info_of(Account* account);
// Replaces the user's own profile (taking ownership; the old one is retired).
void model_set_own_personal_info(PersonalInfo* info);
// Replaces a contact's profile (taking ownership; the old one is retired).
void model_set_account_personal_info(Account* account, PersonalInfo* info);

ContactList* contact_list_new();
// Removes the account with the same id, then appends a copy at the tail.
void contact_list_add_account(ContactList* list, const Account* account);
void contact_list_remove_account(ContactList* list, int32_t id);
void contact_list_add_group(ContactList* list, int32_t id, const char* name);
void contact_list_remove_group(ContactList* list, int32_t id);
void contact_list_add_blocked(ContactList* list, const BlacklistEntry* entry);
void contact_list_remove_blocked(ContactList* list, int32_t id);
// Appends a group the list takes ownership of.
void contact_list_add_qun(ContactList* list, Qun* qun);
// Replaces all groups with `quns` (taking ownership); the old ones are retired.
void contact_list_replace_quns(ContactList* list, SList* quns);
// The group's info, created empty when it has none.
QunInfo* model_qun_info_of(Qun* qun);
// Replaces the group's member list (taking ownership); the old one is retired.
void model_set_qun_members(Qun* qun, SList* members);
Account* contact_list_find_account(const ContactList* list, int32_t id);
Qun* contact_list_find_qun(const ContactList* list, int32_t id);
bool contact_list_is_blocked(const ContactList* list, int32_t id);
const char* contact_list_uri_of(const ContactList* list, int32_t id);
// Frees a list that was never installed (a parse that failed half-way).
void contact_list_free(ContactList* list);

// Makes `list` the user's contact list; the old one is retired.
void model_install_contact_list(ContactList* list);
// The computed state of an account (Part of the display rules).
int account_state(const Account* account);
// Presence of an own or contact identifier, for the accessors.
bool model_is_own_id(int32_t id);

} // namespace pellio
