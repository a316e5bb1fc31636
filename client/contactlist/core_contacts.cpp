#include "contactlist/core_contacts.h"

#include "pellio/pellio.h"

#include <cstdlib>

namespace client::core_contacts {

namespace {

// One load of a field the core's network thread may be changing (its
// texts are replaced whole, the old one kept readable for a while).
template <typename T> T load(T const* field) {
    return __atomic_load_n(field, __ATOMIC_ACQUIRE);
}

std::string copy(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

// A new string of the core, freed.
std::string take(char* text) {
    std::string value = copy(text);
    free(text);
    return value;
}

std::shared_ptr<const Profile> profile_from(const PersonalInfo* info) {
    if (info == nullptr) {
        return nullptr;
    }
    auto profile = std::make_shared<Profile>();
    profile->nickname = copy(load(&info->nickname));
    profile->impresa = copy(load(&info->impresa));
    profile->gender = load(&info->gender);
    profile->nation = copy(load(&info->nation));
    profile->province = copy(load(&info->province));
    profile->city = load(&info->city);
    profile->mobile_no = copy(load(&info->mobile_no));
    profile->name = copy(load(&info->name));
    profile->birth_date = copy(load(&info->birth_date));
    profile->birthday_valid = load(&info->birthday_valid) != 0;
    profile->lunar_animal = load(&info->lunar_animal);
    profile->horoscope = load(&info->horoscope);
    profile->blood_type = load(&info->blood_type);
    profile->refuse_sms_day = load(&info->refuse_sms_day);
    return profile;
}

ContactValue contact_from(const Account* account) {
    ContactValue value;
    value.id = account->id;
    value.uri = copy(load(&account->uri));
    value.number = number_of(value.id);
    value.local_name = copy(load(&account->local_name));
    value.show_name = take(pl_get_account_show_name(account, 0));
    value.tree_name = take(pl_get_account_show_name(account, 1));
    value.presence = pl_get_online_status_by_account(account);
    value.by_handset = pl_islogin_by_mobile(account) != 0;
    value.service_user = pl_is_pc_user_by_account(account) != 0;
    value.online = pl_is_on_line_by_account(account) != 0;
    value.blocked = pl_is_InBlacklist_by_account(account) != 0;
    const int list = pl_get_account_group_id(account);
    value.list = list >= 1 ? list : 0;
    value.refuse_sms_days = pl_get_refuse_sms_day(account);
    value.profile = profile_from(load(&account->personal_info));
    return value;
}

GroupChatValue group_from(const Qun* qun) {
    GroupChatValue value;
    value.id = qun->id;
    value.uri = copy(load(&qun->uri));
    value.show_name = take(pl_get_qun_show_name(qun));
    if (const QunInfo* info = load(&qun->info)) {
        for (const SList* node = load(&info->members); node != nullptr; node = load(&node->next)) {
            if (const auto* member = static_cast<const QunMember*>(load(&node->data))) {
                value.members.push_back(GroupMemberValue{member->id, copy(load(&member->uri)),
                                                         copy(load(&member->nickname)),
                                                         load(&member->identity)});
            }
        }
    }
    return value;
}

} // namespace

std::string number_of(int32_t id) {
    return take(pl_get_original_ID(id));
}

bool is_service_number(int32_t id) {
    return pl_is_pc_user_by_id(id) != 0;
}

std::optional<ContactValue> read_contact(int32_t id) {
    const Account* account = pl_get_account_by_id(id);
    if (account == nullptr) {
        return std::nullopt;
    }
    return contact_from(account);
}

std::optional<GroupChatValue> read_group(int32_t id) {
    const Qun* qun = pl_get_qun_by_id(id);
    if (qun == nullptr) {
        return std::nullopt;
    }
    return group_from(qun);
}

std::vector<BuddyListValue> read_lists() {
    std::vector<BuddyListValue> lists;
    for (const SList* node = pl_get_group(); node != nullptr; node = load(&node->next)) {
        if (const auto* list = static_cast<const BuddyList*>(load(&node->data))) {
            lists.push_back(BuddyListValue{list->id, copy(load(&list->name))});
        }
    }
    return lists;
}

std::vector<GroupChatValue> read_groups() {
    std::vector<GroupChatValue> groups;
    for (const SList* node = pl_get_qun(); node != nullptr; node = load(&node->next)) {
        if (const auto* qun = static_cast<const Qun*>(load(&node->data))) {
            groups.push_back(group_from(qun));
        }
    }
    return groups;
}

std::optional<int32_t> contact_id_by_uri(const std::string& uri) {
    for (Account* account = pl_get_first_account(); account != nullptr;
         account = pl_get_next_account(account)) {
        const char* its_uri = load(&account->uri);
        if (its_uri != nullptr && uri == its_uri) {
            return account->id;
        }
    }
    return std::nullopt;
}

OwnUser read_own() {
    OwnUser own;
    own.uid = copy(pl_get_usr_uid());
    own.id = static_cast<int32_t>(strtol(own.uid.c_str(), nullptr, 10));
    own.show_name = copy(pl_get_usr_show_name());
    own.presence = pl_get_user_state();
    own.profile = profile_from(pl_data_get_PersonalInfo());
    return own;
}

std::vector<ScheduledSmsValue> read_scheduled() {
    std::vector<ScheduledSmsValue> entries;
    for (const SList* node = pl_data_get_smlist(); node != nullptr; node = load(&node->next)) {
        if (const auto* sms = static_cast<const ScheduleSms*>(load(&node->data))) {
            entries.push_back(
                ScheduledSmsValue{sms->id, copy(load(&sms->send_time)), copy(load(&sms->message)),
                                  take(pl_covert_schedule_receiver_to_string(sms->receivers))});
        }
    }
    return entries;
}

ContactListModel::Snapshot read_all() {
    ContactListModel::Snapshot snapshot;
    snapshot.own = read_own();
    snapshot.lists = read_lists();
    for (Account* account = pl_get_first_account(); account != nullptr;
         account = pl_get_next_account(account)) {
        if (account->id != snapshot.own.id) {
            snapshot.contacts.push_back(
                std::make_shared<const ContactValue>(contact_from(account)));
        }
    }
    for (GroupChatValue& group : read_groups()) {
        snapshot.groups.push_back(std::make_shared<const GroupChatValue>(std::move(group)));
    }
    snapshot.scheduled = read_scheduled();
    return snapshot;
}

} // namespace client::core_contacts
