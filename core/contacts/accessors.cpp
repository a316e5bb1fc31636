// The exported readers of the contact model.
#include "contacts/model.h"
#include "contacts/records.h"
#include "util/identifier.h"
#include "util/text.h"

#include <cstring>

namespace pellio {

namespace {

// The answer of pl_get_account_group_id for a null account or one without list text.
constexpr int32_t kNoBuddyList = -1;

bool has_text(const char* text) {
    return text != nullptr && text[0] != '\0';
}

// Can be null, so code that reads a member of the list tests the result first.
ContactList* contacts() {
    return user_record()->contact_list;
}

// One iteration cursor per process.
SList* cursor = nullptr;

// Searches by pointer, not by id, and takes linear time. The caller holds model_lock() during the
// walk and while it uses the node.
SList* node_of(Account* account) {
    for (SList* node = contacts() != nullptr ? contacts()->accounts : nullptr; node != nullptr;
         node = node->next) {
        if (node->data == account) {
            return node;
        }
    }
    return nullptr;
}

// Online is what remains after the exclusions: 0, offline, and the range from
// PL_STATE_NOT_ESTABLISHED to PL_STATE_MOBILE_ONLY with both ends included.
bool is_online_state(int state) {
    return !(state == 0 || state == PL_STATE_OFFLINE ||
             (state >= PL_STATE_NOT_ESTABLISHED && state <= PL_STATE_MOBILE_ONLY));
}

// The own show name: nickname, else personal name, else the uid.
const char* own_show_name(const UserRecord* user) {
    // The result points into the user record and is not a copy, so callers must not free it.
    const PersonalInfo* info = user->personal_info;
    if (info != nullptr && has_text(info->nickname)) {
        return info->nickname;
    }
    if (info != nullptr && has_text(info->name)) {
        return info->name;
    }
    return user->uid;
}

// Returns 1 when the account exists, even if a text already there kept the new one out; 0 means
// the id is unknown.
int fill_in(int32_t id, const char* text, bool nickname) {
    std::lock_guard guard(model_lock());
    Account* account = contact_list_find_account(contacts(), id);
    if (account == nullptr) {
        return 0;
    }
    PersonalInfo* info = model_personal_info_of(account);
    char** field = nickname ? &info->nickname : &info->impresa;
    // Cached values never overwrite what the service sent.
    if (!has_text(*field)) {
        model_store_text(field, text);
    }
    return 1;
}

} // namespace

extern "C" {

PL_API const char* pl_get_usr_uid(void) {
    return model_load(&user_record()->uid);
}

PL_API const char* pl_get_usr_passwd(void) {
    return model_load(&user_record()->password);
}

PL_API const char* pl_get_usr_uri(void) {
    return model_load(&user_record()->own_uri);
}

PL_API const char* pl_get_usr_mobilenum(void) {
    return model_load(&user_record()->mobile_no);
}

// Gives a pointer into the model, unlike pl_get_account_show_name, whose result is a new string
// for the caller to free.
PL_API const char* pl_get_usr_show_name(void) {
    std::lock_guard guard(model_lock());
    return own_show_name(user_record());
}

PL_API PersonalInfo* pl_data_get_PersonalInfo(void) {
    return model_load(&user_record()->personal_info);
}

PL_API int pl_get_user_state(void) {
    return model_load(&user_record()->own_state);
}

PL_API int pl_get_expirestime(void) {
    return model_load(&user_record()->expires);
}

PL_API int pl_get_user_refuse_sms_day(void) {
    std::lock_guard guard(model_lock());
    const PersonalInfo* info = user_record()->personal_info;
    return info != nullptr ? info->refuse_sms_day : 0;
}

PL_API SList* pl_get_group(void) {
    std::lock_guard guard(model_lock());
    return contacts() != nullptr ? contacts()->buddy_lists : nullptr;
}

// Starts a walk and leaves the cursor on the head, so that the first pl_get_next_account can step
// on without a search.
PL_API Account* pl_get_first_account(void) {
    std::lock_guard guard(model_lock());
    cursor = contacts() != nullptr ? contacts()->accounts : nullptr;
    return cursor != nullptr ? static_cast<Account*>(cursor->data) : nullptr;
}

PL_API Account* pl_get_next_account(Account* account) {
    std::lock_guard guard(model_lock());
    if (account == nullptr || contacts() == nullptr) {
        return nullptr;
    }
    // The cursor is a shortcut. With accounts A, B, C, the first call leaves it on A and next(A)
    // moves it to B at once; a second next(A) finds the cursor on B, searches for A from the head
    // and gives B again. Interleaved walks therefore stay correct at the cost of a search, and an
    // account no longer in the list ends the walk.
    SList* at = (cursor != nullptr && cursor->data == account) ? cursor : node_of(account);
    if (at == nullptr) {
        return nullptr;
    }
    cursor = at->next;
    return cursor != nullptr ? static_cast<Account*>(cursor->data) : nullptr;
}

PL_API SList* pl_get_blacklist(void) {
    std::lock_guard guard(model_lock());
    return contacts() != nullptr ? contacts()->blacklist : nullptr;
}

PL_API SList* pl_get_qun(void) {
    std::lock_guard guard(model_lock());
    return contacts() != nullptr ? contacts()->quns : nullptr;
}

PL_API Account* pl_get_account_by_id(int32_t id) {
    std::lock_guard guard(model_lock());
    return contact_list_find_account(contacts(), id);
}

PL_API Qun* pl_get_qun_by_id(int32_t id) {
    std::lock_guard guard(model_lock());
    return contact_list_find_qun(contacts(), id);
}

// Returns a new string, or null for a null account. The order is local name, nickname, personal
// name, number; local name "Ann" with impresa "busy" gives "Ann(busy)" when with_impresa is set,
// else "Ann". The own entry follows own_show_name and ignores with_impresa.
PL_API char* pl_get_account_show_name(const Account* account, int with_impresa) {
    if (account == nullptr) {
        return nullptr;
    }
    std::lock_guard guard(model_lock());
    if (model_is_own_id(account->id)) {
        return text_dup(own_show_name(user_record()));
    }
    const PersonalInfo* info = account->personal_info;
    const char* name = nullptr;
    if (has_text(account->local_name)) {
        name = account->local_name;
    } else if (info != nullptr && has_text(info->nickname)) {
        name = info->nickname;
    } else if (info != nullptr && has_text(info->name)) {
        name = info->name;
    }
    // Built only when no name was found; otherwise it stays null and the free below does nothing.
    char* number = name == nullptr ? id_to_number_text(account->id) : nullptr;
    const char* impresa = info != nullptr && has_text(info->impresa) ? info->impresa : nullptr;
    char* result = (impresa != nullptr && with_impresa != 0)
                       ? text_printf("%s(%s)", name != nullptr ? name : number, impresa)
                       : text_dup(name != nullptr ? name : number);
    free(number);
    return result;
}

PL_API char* pl_get_qun_show_name(const Qun* qun) {
    if (qun == nullptr) {
        return nullptr;
    }
    std::lock_guard guard(model_lock());
    if (qun->info != nullptr && has_text(qun->info->name)) {
        return text_dup(qun->info->name);
    }
    // A qun without a name shows its id, so 42 gives "42".
    return text_printf("%d", qun->id);
}

PL_API int pl_get_account_group_id(const Account* account) {
    const char* lists =
        account != nullptr ? model_load(const_cast<char**>(&account->buddy_lists)) : nullptr;
    if (!has_text(lists)) {
        return kNoBuddyList;
    }
    return read_decimal_int32(lists, strlen(lists));
}

PL_API int pl_get_refuse_sms_day(const Account* account) {
    if (account == nullptr) {
        return 0;
    }
    PersonalInfo* info = model_load(const_cast<PersonalInfo**>(&account->personal_info));
    return info != nullptr ? model_load(&info->refuse_sms_day) : 0;
}

PL_API int pl_get_online_status_by_account(const Account* account) {
    return account_state(account);
}

// The own state is kept in the user record, not in an account, so it is answered before the
// lookup. Note that account_state runs under model_lock() here but without it in
// pl_get_online_status_by_account, so it has to work both ways.
PL_API int pl_get_online_status_by_id(int32_t id) {
    std::lock_guard guard(model_lock());
    if (model_is_own_id(id)) {
        return user_record()->own_state;
    }
    return account_state(contact_list_find_account(contacts(), id));
}

PL_API int pl_is_on_line_by_account(const Account* account) {
    return account != nullptr && is_online_state(account_state(account)) ? 1 : 0;
}

// An id that is_sid_id rejects is answered 0 without a lookup, and so is an unknown contact,
// because the account form turns null into 0.
PL_API int pl_is_on_line_by_id(int32_t id) {
    if (!is_sid_id(id)) {
        return 0;
    }
    std::lock_guard guard(model_lock());
    return pl_is_on_line_by_account(contact_list_find_account(contacts(), id));
}

PL_API int pl_is_pc_user_by_id(int32_t id) {
    return is_sid_id(id) ? 1 : 0;
}

PL_API int pl_is_pc_user_by_account(const Account* account) {
    return account != nullptr && is_sid_id(account->id) ? 1 : 0;
}

// A pure range test that does not look at the list: 0 to 10000000 pass except 10000, so 9999 gives
// 1, 10000 gives 0 and 10000001 gives 0. A 1 does not mean that pl_get_qun_by_id will find it.
PL_API int pl_is_qun_by_id(int32_t id) {
    return id >= 0 && id <= 10000000 && id != 10000 ? 1 : 0;
}

// The own entry counts as authorised whatever its record says; another account returns
// relation_status as stored, not reduced to 0 or 1.
PL_API int pl_is_authed_by_account(const Account* account) {
    if (account == nullptr) {
        return 0;
    }
    return model_is_own_id(account->id) ? 1 : account->relation_status;
}

PL_API int pl_is_authed_by_id(int32_t id) {
    if (model_is_own_id(id)) {
        return 1;
    }
    std::lock_guard guard(model_lock());
    return pl_is_authed_by_account(contact_list_find_account(contacts(), id));
}

PL_API int pl_is_InBlacklist_by_id(int32_t id) {
    std::lock_guard guard(model_lock());
    return contact_list_is_blocked(contacts(), id) ? 1 : 0;
}

PL_API int pl_is_InBlacklist_by_account(const Account* account) {
    return account != nullptr ? pl_is_InBlacklist_by_id(account->id) : 0;
}

// A device type other than exactly "PC" counts as mobile, and the comparison is case-sensitive; a
// missing or empty type gives 0.
PL_API int pl_islogin_by_mobile(const Account* account) {
    if (account == nullptr) {
        return 0;
    }
    const char* device = model_load(const_cast<char**>(&account->device_type));
    return has_text(device) && strcmp(device, "PC") != 0 ? 1 : 0;
}

// Meant for cached names: an existing nickname is kept, and the call still returns 1.
PL_API int pl_set_buddy_nickname_ex(int32_t id, const char* text) {
    return fill_in(id, text, true);
}

PL_API int pl_set_buddy_impresa_ex(int32_t id, const char* text) {
    return fill_in(id, text, false);
}

} // extern "C"

} // namespace pellio
