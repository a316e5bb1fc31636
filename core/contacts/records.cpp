/*
 * Creates, copies and frees the model's records, which are plain C structs from zalloc that own
 * their texts. Each free function releases what a record owns before the record itself, going down
 * into nested records and lists. The copy functions duplicate texts, so a copy and its source can
 * be freed independently. The release functions at the end of each chain give the same work an
 * untyped signature, so that a replaced record can be retired and freed later.
 */
#include "contacts/records.h"

#include "util/mem.h"
#include "util/slist.h"
#include "util/text.h"

#include <cstdlib>

namespace pellio {

namespace {

// Has to name every text the profile owns: a text field added to PersonalInfo but not here would
// leak. Fields never set are null, which free accepts.
void free_personal_texts(PersonalInfo* info) {
    char* texts[] = {info->nickname,    info->impresa,   info->nation,         info->province,
                     info->mobile_no,   info->name,      info->birth_date,     info->profile,
                     info->occupation,  info->hobby,     info->personal_email, info->work_email,
                     info->other_email, info->job_title, info->home_phone,     info->work_phone,
                     info->other_phone, info->company,   info->company_website};
    for (char* text : texts) {
        free(text);
    }
}

} // namespace

PersonalInfo* personal_info_new() {
    return static_cast<PersonalInfo*>(zalloc(sizeof(PersonalInfo)));
}

void personal_info_free(PersonalInfo* info) {

    if (info != nullptr) {
        free_personal_texts(info);
        free(info);
    }
}

// The account must not be null. Fields not assigned here keep the zero from zalloc, so the copy
// has a null personal_info and shares no profile with the source; freeing both does not free a
// profile twice.
Account* account_copy_for_list(const Account* account) {
    auto* copy = static_cast<Account*>(zalloc(sizeof(Account)));
    if (copy == nullptr) {
        return nullptr;
    }
    copy->id = account->id;
    copy->uri = text_dup(account->uri);
    copy->local_name = text_dup(account->local_name);
    copy->buddy_lists = text_dup(account->buddy_lists);
    copy->relation_status = account->relation_status;
    copy->online_notify = account->online_notify;
    copy->state = account->state;
    copy->kind = account->kind;
    copy->device_type = text_dup(account->device_type);
    return copy;
}

void account_free(Account* account) {
    if (account != nullptr) {
        free(account->uri);
        free(account->local_name);
        free(account->buddy_lists);
        personal_info_free(account->personal_info);
        free(account->device_type);
        free(account);
    }
}

// Gives null when the record cannot be allocated; the name is copied, so the caller keeps its own.
BuddyList* buddy_list_new(int32_t id, const char* name) {
    auto* list = static_cast<BuddyList*>(zalloc(sizeof(BuddyList)));
    if (list != nullptr) {
        list->id = id;
        list->name = text_dup(name);
    }
    return list;
}

void buddy_list_free(BuddyList* list) {
    if (list != nullptr) {
        free(list->name);
        free(list);
    }
}

BlacklistEntry* blacklist_entry_copy(const BlacklistEntry* entry) {
    auto* copy = static_cast<BlacklistEntry*>(zalloc(sizeof(BlacklistEntry)));
    if (copy != nullptr) {
        copy->id = entry->id;
        copy->uri = text_dup(entry->uri);
        copy->local_name = text_dup(entry->local_name);
    }
    return copy;
}

void blacklist_entry_free(BlacklistEntry* entry) {
    if (entry != nullptr) {
        free(entry->uri);
        free(entry->local_name);
        free(entry);
    }
}

void release_member_list(void* object) {
    for (auto* node = static_cast<SList*>(object); node != nullptr;) {
        auto* member = static_cast<QunMember*>(node->data);
        if (member != nullptr) {
            free(member->uri);
            free(member->nickname);
            free(member->iicnickname);
            free(member->client_type);
            free(member);
        }
        // The link is read before the node is freed, since the node cannot be touched afterwards.
        SList* next = node->next;
        free(node);
        node = next;
    }
}

void qun_info_free(QunInfo* info) {
    if (info == nullptr) {
        return;
    }
    // The members go first, because the list is reached only through info.
    release_member_list(info->members);
    free(info->uri);
    free(info->name);
    free(info->introduce);
    free(info->bulletin);
    free(info);
}

void qun_free(Qun* qun) {
    if (qun != nullptr) {
        free(qun->uri);
        qun_info_free(qun->info);
        free(qun);
    }
}

// These wrappers exist because calling a function through a pointer of another type is undefined;
// casting personal_info_free to RetiredRelease would not do.
void release_personal_info(void* object) {
    personal_info_free(static_cast<PersonalInfo*>(object));
}
void release_account(void* object) {
    account_free(static_cast<Account*>(object));
}
void release_buddy_list(void* object) {
    buddy_list_free(static_cast<BuddyList*>(object));
}
void release_blacklist_entry(void* object) {
    blacklist_entry_free(static_cast<BlacklistEntry*>(object));
}
void release_qun(void* object) {
    qun_free(static_cast<Qun*>(object));
}
// Frees the node alone. The record in its data is untouched and needs its own release if it is to
// go too.
void release_list_node(void* object) {
    free(object);
}

ScheduleSms* schedule_sms_copy(const ScheduleSms* entry) {
    auto* copy = static_cast<ScheduleSms*>(zalloc(sizeof(ScheduleSms)));
    if (copy == nullptr) {
        return nullptr;
    }
    copy->id = entry->id;
    copy->version = entry->version;
    copy->send_time = text_dup(entry->send_time);
    copy->message = text_dup(entry->message);
    // Points at the link to fill next, first the list head and then the next field of the last
    // node, so the order is kept without walking the copy for each receiver. A receiver that
    // cannot be copied is left out: from A, B, C with B failing, the copy holds A, C.
    SList** tail = &copy->receivers;
    for (const SList* node = entry->receivers; node != nullptr; node = node->next) {
        Account* receiver = account_copy_for_list(static_cast<const Account*>(node->data));
        if (receiver != nullptr) {
            *tail = slist_append(nullptr, receiver);
            tail = &(*tail)->next;
        }
    }
    return copy;
}

// The accounts go first, while the nodes that lead to them still exist; slist_free then takes the
// nodes. A null list is simply empty.
void account_list_free(SList* accounts) {
    for (SList* node = accounts; node != nullptr; node = node->next) {
        account_free(static_cast<Account*>(node->data));
    }
    slist_free(accounts);
}

void schedule_sms_free(ScheduleSms* entry) {
    if (entry == nullptr) {
        return;
    }
    account_list_free(entry->receivers);
    free(entry->send_time);
    free(entry->message);
    free(entry);
}

// Frees the entries through the nodes, then the nodes, as account_list_free does.
void release_schedule_list(void* object) {
    auto* list = static_cast<SList*>(object);
    for (SList* node = list; node != nullptr; node = node->next) {
        schedule_sms_free(static_cast<ScheduleSms*>(node->data));
    }
    slist_free(list);
}

} // namespace pellio
