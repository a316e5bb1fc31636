/*
 * Holds the signed-in user's record and contact list, and lets readers walk the linked lists while
 * they are being changed. A ContactList is filled through the add functions, published by
 * model_install_contact_list, and from then on changed in place. Changes go through single atomic
 * stores, and whatever they replace is retired, so a pointer read just before stays readable for
 * the grace period. Hash maps and tail pointers beside the lists make lookups and appends quick,
 * and must change together with them. The contact_list functions take no lock, so callers hold
 * model_lock() once the list is installed.
 */
#include "contacts/model.h"

#include "contacts/records.h"
#include "contacts/retired.h"
#include "util/identifier.h"
#include "util/mem.h"
#include "util/own_number.h"
#include "util/slist.h"
#include "util/text.h"

#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace pellio {

namespace {

// Lookups by id beside the ordered lists.
struct ContactIndex {
    // Points at the same record the accounts list owns; the index itself owns nothing.
    std::unordered_map<int32_t, Account*> accounts;
    std::unordered_map<int32_t, Qun*> quns;   // the first group with each id
    std::unordered_map<int32_t, int> blocked; // entries per id
    // Last node of each list, indexed by ListKind; null means the list is empty and the next
    // append goes to its head.
    SList* tails[4] = {nullptr, nullptr, nullptr, nullptr};
};

// Standard layout with the ContactList first: a ContactList* is a box.
struct ContactListBox {
    ContactList list;
    ContactIndex* index;
};

// The values are subscripts into ContactIndex::tails, so a new kind also needs a larger array and
// a case in head_of.
enum ListKind { kBuddyLists = 0, kAccounts = 1, kBlacklist = 2, kQuns = 3 };

ContactIndex& index_of(const ContactList* list) {
    // Valid only for lists made by contact_list_new; a ContactList built any other way has no
    // index pointer behind it.
    return *reinterpret_cast<const ContactListBox*>(list)->index;
}

SList** head_of(ContactList* list, ListKind kind) {
    switch (kind) {
    case kBuddyLists:
        return &list->buddy_lists;
    case kAccounts:
        return &list->accounts;
    case kBlacklist:
        return &list->blacklist;
    case kQuns:
        return &list->quns;
    }
    return nullptr;
}

// Links a fully built node at the tail with one store, so a walker sees
// either the old end or the whole new node.
void append_node(ContactList* list, ListKind kind, void* data) {
    auto* node = static_cast<SList*>(zalloc(sizeof(SList)));
    if (node == nullptr) {
        return;
    }
    node->data = data;
    SList*& tail = index_of(list).tails[kind];
    SList** link = tail != nullptr ? &tail->next : head_of(list, kind);
    __atomic_store_n(link, node, __ATOMIC_RELEASE);
    // The tail moves only after the node is linked. Readers follow the next pointers and do not
    // use it.
    tail = node;
}

// Unlinks the first node whose record matches; the node and the record are
// retired (a walker standing on the node still finds its successor).
template <typename Record, typename Match>
Record* unlink_first(ContactList* list, ListKind kind, Match match, RetiredRelease release) {
    // Trails one node behind the walk, because the singly linked list cannot otherwise tell which
    // node becomes the tail.
    SList* previous = nullptr;
    for (SList** link = head_of(list, kind); *link != nullptr; link = &(*link)->next) {
        SList* node = *link;
        auto* record = static_cast<Record*>(node->data);
        if (!match(record)) {
            previous = node;
            continue;
        }
        __atomic_store_n(link, node->next, __ATOMIC_RELEASE);
        if (index_of(list).tails[kind] == node) {
            // With nodes A, B, C, removing C makes B the tail. Removing a sole node leaves null,
            // which sends the next append back to the list head.
            index_of(list).tails[kind] = previous;
        }
        retire(node, release_list_node);
        retire(record, release);
        // The record is already retired here, so the result serves to tell whether something was
        // removed, not as a record to keep.
        return record;
    }
    return nullptr;
}

// Frees at once with no grace period, so no reader may be on the list. The successor is read
// before its node is freed.
void free_nodes(SList* list, RetiredRelease release) {
    while (list != nullptr) {
        SList* next = list->next;
        release(list->data);
        free(list);
        list = next;
    }
}

// Adapts contact_list_free to the void* signature that retire calls.
void release_contact_list(void* object) {
    contact_list_free(static_cast<ContactList*>(object));
}

UserRecord* current_user = nullptr;

// Works like model_store_text, but the old text is released through text_free_secret instead of
// the ordinary text release.
void store_secret(char** field, const char* text) {
    char* current = *field;
    if (current != nullptr && text != nullptr && strcmp(current, text) == 0) {
        return;
    }
    __atomic_store_n(field, text_dup(text), __ATOMIC_RELEASE);
    if (current != nullptr) {
        retire(current, text_free_secret); // readers may still hold it for the grace period
    }
}

} // namespace

// Recursive because locked functions call each other: user_record_set_login, for one, holds it
// while user_record takes it again.
std::recursive_mutex& model_lock() {
    static std::recursive_mutex lock;
    return lock;
}

UserRecord* user_record() {
    std::lock_guard guard(model_lock());
    if (current_user == nullptr) {
        current_user = static_cast<UserRecord*>(zalloc(sizeof(UserRecord)));
        // Zeroed memory covers the other fields; these two have defaults that are not zero.
        current_user->own_state = PL_STATE_OFFLINE;
        current_user->score = -1;
    }
    return current_user;
}

namespace {

void release_user_record(void* object) {
    auto* user = static_cast<UserRecord*>(object);
    free(user->uid);
    text_free_secret(user->password);
    free(user->own_uri);
    free(user->mobile_no);
    if (user->contact_list != nullptr) {
        contact_list_free(user->contact_list);
    }
    personal_info_free(user->personal_info);
    release_schedule_list(user->schedule_sms);
    free(user);
}

} // namespace

// Frees the record immediately and then everything retired earlier, so no thread may still use a
// pointer obtained from the model.
void user_record_free() {
    std::lock_guard guard(model_lock());
    if (current_user != nullptr) {
        release_user_record(current_user);
        current_user = nullptr;
    }
    retire_release_all();
}

void user_record_retire() {
    std::lock_guard guard(model_lock());
    if (current_user != nullptr) {
        // Readers may still hold its records: freed after the grace period.
        retire(current_user, release_user_record);
        current_user = nullptr;
    }
}

// The flag is read after user_record has dropped the lock, hence the atomic load. With no record
// yet, one is created and the answer is false.
bool user_registered() {
    return __atomic_load_n(&user_record()->registered, __ATOMIC_ACQUIRE) != 0;
}

void user_record_set_login(const char* uid, const char* password) {
    std::lock_guard guard(model_lock());
    UserRecord* user = user_record();
    model_store_text(&user->uid, uid);
    store_secret(&user->password, password);
    // A null uid gives id 0. model_is_own_id and account_state therefore also test uid, so that an
    // account with id 0 is not taken for the user.
    model_store(&user->own_id, uid != nullptr ? read_decimal_int32(uid, strlen(uid)) : 0);
    own_service_number_set(uid);
}

void model_store(int32_t* field, int32_t value) {
    __atomic_store_n(field, value, __ATOMIC_RELAXED);
}

void model_store_text(char** field, const char* text) {
    char* current = *field;
    if (current == text || (current != nullptr && text != nullptr && strcmp(current, text) == 0)) {
        return; // unchanged: readers keep the text they have
    }
    // The copy is made before the old text is given up, so the argument may point into the text
    // being replaced.
    char* copy = text_dup(text);
    __atomic_store_n(field, copy, __ATOMIC_RELEASE);
    retire_text(current);
}

PersonalInfo* model_personal_info_of(Account* account) {
    if (account->personal_info == nullptr) {
        __atomic_store_n(&account->personal_info, personal_info_new(), __ATOMIC_RELEASE);
    }
    return account->personal_info;
}

namespace {

// Takes the lock itself; callers already holding it may still call, since the lock is recursive.
void replace_personal_info(PersonalInfo** field, PersonalInfo* info) {
    std::lock_guard guard(model_lock());
    PersonalInfo* old = *field;
    __atomic_store_n(field, info, __ATOMIC_RELEASE);
    retire(old, release_personal_info);
}

} // namespace

void model_set_own_personal_info(PersonalInfo* info) {
    replace_personal_info(&user_record()->personal_info, info);
}

void model_set_account_personal_info(Account* account, PersonalInfo* info) {
    replace_personal_info(&account->personal_info, info);
}

ContactList* contact_list_new() {
    auto* box = static_cast<ContactListBox*>(zalloc(sizeof(ContactListBox)));
    if (box == nullptr) {
        return nullptr;
    }
    // Built with new because the maps need their constructors run, while the box is plain zeroed
    // memory. contact_list_free mirrors this with delete and free.
    box->index = new ContactIndex();
    return &box->list;
}

void contact_list_add_account(ContactList* list, const Account* account) {
    if (list == nullptr || account == nullptr) {
        return;
    }
    // Removing first keeps one account per id and moves an updated account to the tail.
    contact_list_remove_account(list, account->id);
    Account* copy = account_copy_for_list(account);
    if (copy == nullptr) {
        return;
    }
    append_node(list, kAccounts, copy);
    index_of(list).accounts[copy->id] = copy;
    // Counts additions, not accounts: adding id 5 twice leaves one account but raises the count by
    // 2.
    model_store(&list->add_count, list->add_count + 1);
}

void contact_list_remove_account(ContactList* list, int32_t id) {
    // The index answers whether the id is present, so an unknown id costs no walk through the
    // list.
    if (list == nullptr || index_of(list).accounts.erase(id) == 0) {
        return;
    }
    unlink_first<Account>(
        list, kAccounts, [id](const Account* a) { return a->id == id; }, release_account);
}

void contact_list_add_group(ContactList* list, int32_t id, const char* name) {
    if (list != nullptr) {
        append_node(list, kBuddyLists, buddy_list_new(id, name));
    }
}

void contact_list_remove_group(ContactList* list, int32_t id) {
    if (list != nullptr) {
        unlink_first<BuddyList>(
            list, kBuddyLists, [id](const BuddyList* b) { return b->id == id; },
            release_buddy_list);
    }
}

void contact_list_add_blocked(ContactList* list, const BlacklistEntry* entry) {
    if (list == nullptr || entry == nullptr) {
        return;
    }
    append_node(list, kBlacklist, blacklist_entry_copy(entry));
    // Duplicates are kept and counted: adding id 7 twice gives two entries and a count of 2.
    ++index_of(list).blocked[entry->id];
}

void contact_list_remove_blocked(ContactList* list, int32_t id) {
    if (list == nullptr) {
        return;
    }
    // Removes one entry per call. With two entries for id 7 the first call leaves a count of 1, so
    // the id stays blocked; the second reaches 0. When nothing was unlinked, the short circuit
    // keeps the subscript from creating a count of -1.
    if (unlink_first<BlacklistEntry>(
            list, kBlacklist, [id](const BlacklistEntry* e) { return e->id == id; },
            release_blacklist_entry) != nullptr &&
        --index_of(list).blocked[id] == 0) {
        // The key must go as well, because contact_list_is_blocked tests for its presence and not
        // for the number stored.
        index_of(list).blocked.erase(id);
    }
}

void contact_list_add_qun(ContactList* list, Qun* qun) {
    if (list == nullptr || qun == nullptr) {
        return;
    }
    append_node(list, kQuns, qun);
    // emplace leaves an existing key alone, so of two groups with the same id both are listed but
    // lookups find the earlier one.
    index_of(list).quns.emplace(qun->id, qun);
}

void contact_list_replace_quns(ContactList* list, SList* quns) {
    if (list == nullptr) {
        return;
    }
    SList* old = list->quns;
    ContactIndex& index = index_of(list);
    index.quns.clear();
    // Cleared first so that an empty replacement leaves no tail pointing into the old list.
    index.tails[kQuns] = nullptr;
    for (SList* node = quns; node != nullptr; node = node->next) {
        auto* qun = static_cast<Qun*>(node->data);
        index.quns.emplace(qun->id, qun);
        index.tails[kQuns] = node;
    }
    // The nodes are adopted as they are, and one store switches readers from the whole old list to
    // the whole new one.
    __atomic_store_n(&list->quns, quns, __ATOMIC_RELEASE);
    for (SList* node = old; node != nullptr;) {
        SList* next = node->next;
        retire(node->data, release_qun);
        retire(node, release_list_node);
        node = next;
    }
}

QunInfo* model_qun_info_of(Qun* qun) {
    if (qun->info == nullptr) {
        __atomic_store_n(&qun->info, static_cast<QunInfo*>(zalloc(sizeof(QunInfo))),
                         __ATOMIC_RELEASE);
    }
    return qun->info;
}

void model_set_qun_members(Qun* qun, SList* members) {
    QunInfo* info = model_qun_info_of(qun);
    SList* old = info->members;
    __atomic_store_n(&info->members, members, __ATOMIC_RELEASE);
    retire(old, release_member_list);
}

Account* contact_list_find_account(const ContactList* list, int32_t id) {
    if (list == nullptr) {
        return nullptr;
    }
    const auto& accounts = index_of(list).accounts;
    const auto found = accounts.find(id);
    return found != accounts.end() ? found->second : nullptr;
}

Qun* contact_list_find_qun(const ContactList* list, int32_t id) {
    if (list == nullptr) {
        return nullptr;
    }
    const auto& quns = index_of(list).quns;
    const auto found = quns.find(id);
    return found != quns.end() ? found->second : nullptr;
}

bool contact_list_is_blocked(const ContactList* list, int32_t id) {
    return list != nullptr && index_of(list).blocked.count(id) > 0;
}

const char* contact_list_uri_of(const ContactList* list, int32_t id) {
    const Account* account = contact_list_find_account(list, id);
    // An account without a uri does not end the search; a group with the same id may still supply
    // one. The returned text belongs to the record.
    if (account != nullptr && account->uri != nullptr) {
        return account->uri;
    }
    const Qun* qun = contact_list_find_qun(list, id);
    return qun != nullptr ? qun->uri : nullptr;
}

// Frees everything immediately. An installed list gets here through release_contact_list, once its
// grace period is over, or when the user record is released.
void contact_list_free(ContactList* list) {
    if (list == nullptr) {
        return;
    }
    free_nodes(list->buddy_lists, release_buddy_list);
    free_nodes(list->accounts, release_account);
    free_nodes(list->blacklist, release_blacklist_entry);
    free_nodes(list->quns, release_qun);
    auto* box = reinterpret_cast<ContactListBox*>(list);
    delete box->index;
    free(box);
}

void model_install_contact_list(ContactList* list) {
    std::lock_guard guard(model_lock());
    UserRecord* user = user_record();
    ContactList* old = user->contact_list;
    __atomic_store_n(&user->contact_list, list, __ATOMIC_RELEASE);
    retire(old, release_contact_list);
}

bool model_is_own_id(int32_t id) {
    std::lock_guard guard(model_lock());
    return current_user != nullptr && current_user->own_id == id && current_user->uid != nullptr;
}

// The first matching rule wins, so order matters: a blocked contact whose relation_status is 0
// reports PL_STATE_BLACKLISTED, not PL_STATE_NOT_ESTABLISHED. The stored state is returned only
// when no rule applies.
int account_state(const Account* account) {
    if (account == nullptr) {
        return 0;
    }
    std::lock_guard guard(model_lock());
    const UserRecord* user = user_record();
    if (user->uid != nullptr && account->id == user->own_id) {
        return user->own_state;
    }
    if (contact_list_is_blocked(user->contact_list, account->id)) {
        return PL_STATE_BLACKLISTED;
    }
    if (account->relation_status == 0) {
        return PL_STATE_NOT_ESTABLISHED;
    }
    if (account->relation_status == 2) {
        return PL_STATE_RELATION_2;
    }
    if (!is_sid_id(account->id)) {
        return PL_STATE_MOBILE_ONLY;
    }
    return account->state;
}

} // namespace pellio
