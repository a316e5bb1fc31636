#include "contactlist/contact_upkeep.h"

#include "contactlist/core_contacts.h"
#include "pellio/pellio.h"

#include <set>

namespace client {

namespace {

using Changes = std::vector<ContactListChanged>;

bool rereads_contact(int code) {
    return (code >= PL_STATE_ONLINE && code <= PL_STATE_100) || code == PL_BUDDY_SMS_DAYS ||
           code == PL_BUDDY_CHANGED || code == PL_BUDDY_ADDED || code == PL_BUDDY_MOVED ||
           code == PL_BLACKLIST_ADDED || code == PL_BLACKLIST_REMOVED;
}

} // namespace

void ContactUpkeep::load() {
    list_.reset(core_contacts::read_all());
}

Changes ContactUpkeep::apply(const CoreEvent& event) {
    if (!list_.loaded()) {
        return {}; // the snapshot after the login reads the model as it is then
    }
    if (const auto* contact = std::get_if<ContactEvent>(&event)) {
        return contact_event(*contact);
    }
    if (const auto* named = std::get_if<NamedResult>(&event)) {
        return named_result(*named);
    }
    if (const auto* own = std::get_if<OwnSettingResult>(&event)) {
        const int code = own->code;
        if (code == PL_STATE_SET || code == PL_IMPRESA_SET || code == PL_NICKNAME_SET ||
            code == PL_REFUSE_SMS_SET) {
            return reread_own();
        }
        return {};
    }
    if (const auto* schedule = std::get_if<ScheduleSmsResult>(&event)) {
        const int code = schedule->code;
        if (code == PL_SCHEDULE_SMS_SET || code == PL_SCHEDULE_SMS_DELETED ||
            code == PL_SCHEDULE_SMS_LIST_LOADED) {
            return reread_scheduled(schedule->schedule_id);
        }
        return {};
    }
    if (const auto* login = std::get_if<LoginProgress>(&event)) {
        if (login->code == PL_QUN_LIST_LOADED || login->code == PL_QUN_SUBSCRIBED) {
            return reread_groups();
        }
    }
    return {};
}

Changes ContactUpkeep::contact_event(const ContactEvent& event) {
    if (event.code == PL_BUDDY_DELETED) {
        if (list_.remove_contact(event.contact)) {
            return {{ListSubject::Contact, ListChange::Removed, event.contact}};
        }
        return {};
    }
    if (!rereads_contact(event.code)) {
        return {};
    }
    if (event.contact == list_.own().id) {
        return reread_own();
    }
    return reread_contact(event.contact);
}

Changes ContactUpkeep::named_result(const NamedResult& result) {
    switch (result.code) {
    case PL_BUDDYLIST_ADDED:
    case PL_BUDDYLIST_NAME_SET:
        return reread_lists();
    case PL_BUDDYLIST_DELETED: {
        // The core leaves its contacts naming the list: without it they are
        // in none. They move out first, so the list is empty when it goes.
        const bool removed = list_.remove_list(result.id);
        Changes changes;
        for (const ContactListModel::ContactRef& contact : list_.snapshot().contacts) {
            if (contact->list == result.id) {
                const Changes moved = reread_contact(contact->id);
                changes.insert(changes.end(), moved.begin(), moved.end());
            }
        }
        if (removed) {
            changes.push_back({ListSubject::BuddyList, ListChange::Removed, result.id});
        }
        return changes;
    }
    case PL_LOCAL_NAME_SET:
        return result.id == list_.own().id ? reread_own() : reread_contact(result.id);
    default:
        return {};
    }
}

Changes ContactUpkeep::reread_contact(int32_t id) {
    std::optional<ContactValue> read = core_contacts::read_contact(id);
    if (!read) {
        if (list_.remove_contact(id)) {
            return {{ListSubject::Contact, ListChange::Removed, id}};
        }
        return {};
    }
    const std::optional<ListChange> change = list_.put_contact(std::move(*read));
    if (!change) {
        return {};
    }
    return {{ListSubject::Contact, *change, id}};
}

Changes ContactUpkeep::reread_contact_by_uri(const std::string& uri) {
    const std::optional<int32_t> id = core_contacts::contact_id_by_uri(uri);
    return id ? reread_contact(*id) : Changes{};
}

Changes ContactUpkeep::reread_own() {
    OwnUser own = core_contacts::read_own();
    const int32_t id = own.id;
    if (!list_.set_own(std::move(own))) {
        return {};
    }
    return {{ListSubject::OwnUser, ListChange::Changed, id}};
}

Changes ContactUpkeep::reread_lists() {
    Changes changes;
    std::set<int32_t> now;
    for (BuddyListValue& list : core_contacts::read_lists()) {
        const int32_t id = list.id;
        now.insert(id);
        if (const std::optional<ListChange> change = list_.put_list(std::move(list))) {
            changes.push_back({ListSubject::BuddyList, *change, id});
        }
    }
    for (const BuddyListValue& known : list_.lists()) {
        if (now.count(known.id) == 0 && list_.remove_list(known.id)) {
            changes.push_back({ListSubject::BuddyList, ListChange::Removed, known.id});
        }
    }
    return changes;
}

Changes ContactUpkeep::reread_groups() {
    Changes changes;
    for (GroupChatValue& group : core_contacts::read_groups()) {
        const int32_t id = group.id;
        if (const std::optional<ListChange> change = list_.put_group(std::move(group))) {
            changes.push_back({ListSubject::GroupChat, *change, id});
        }
    }
    return changes;
}

Changes ContactUpkeep::reread_scheduled(int32_t id) {
    if (!list_.set_scheduled(core_contacts::read_scheduled())) {
        return {};
    }
    return {{ListSubject::ScheduledSms, ListChange::Changed, id}};
}

} // namespace client
