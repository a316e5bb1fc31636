#include "contactlist/contact_list_model.h"

#include "contactlist/presence_rules.h"

#include <algorithm>

namespace client {

int ContactValue::display_state() const {
    return presence::display_state(presence, by_handset);
}

template <typename Value>
std::vector<Value>
ContactListModel::in_order(const std::unordered_map<int32_t, Entry<Value>>& entries) {
    std::vector<const Entry<Value>*> sorted;
    sorted.reserve(entries.size());
    for (const auto& [id, entry] : entries) {
        sorted.push_back(&entry);
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const Entry<Value>* a, const Entry<Value>* b) { return a->order < b->order; });
    std::vector<Value> values;
    values.reserve(sorted.size());
    for (const Entry<Value>* entry : sorted) {
        values.push_back(entry->value);
    }
    return values;
}

ContactListModel::Snapshot ContactListModel::snapshot() const {
    std::lock_guard guard(lock_);
    return Snapshot{in_order(lists_), in_order(contacts_), in_order(groups_), own_, scheduled_};
}

bool ContactListModel::loaded() const {
    std::lock_guard guard(lock_);
    return loaded_;
}

std::vector<BuddyListValue> ContactListModel::lists() const {
    std::lock_guard guard(lock_);
    return in_order(lists_);
}

std::optional<BuddyListValue> ContactListModel::list(int32_t id) const {
    std::lock_guard guard(lock_);
    const auto found = lists_.find(id);
    return found != lists_.end() ? std::optional(found->second.value) : std::nullopt;
}

ContactListModel::ContactRef ContactListModel::contact(int32_t id) const {
    std::lock_guard guard(lock_);
    const auto found = contacts_.find(id);
    return found != contacts_.end() ? found->second.value : nullptr;
}

ContactListModel::GroupRef ContactListModel::group(int32_t id) const {
    std::lock_guard guard(lock_);
    const auto found = groups_.find(id);
    return found != groups_.end() ? found->second.value : nullptr;
}

OwnUser ContactListModel::own() const {
    std::lock_guard guard(lock_);
    return own_;
}

std::vector<ScheduledSmsValue> ContactListModel::scheduled() const {
    std::lock_guard guard(lock_);
    return scheduled_;
}

bool ContactListModel::is_known(int32_t id, bool group) const {
    if (!group && id == kSystemSender) {
        return true;
    }
    std::lock_guard guard(lock_);
    return group ? groups_.count(id) != 0 : contacts_.count(id) != 0;
}

std::string ContactListModel::name_of(int32_t id) const {
    if (const ContactRef found = contact(id)) {
        return found->show_name;
    }
    const GroupRef found = group(id);
    return found ? found->show_name : std::string();
}

void ContactListModel::reset(Snapshot snapshot) {
    std::lock_guard guard(lock_);
    lists_.clear();
    contacts_.clear();
    groups_.clear();
    for (BuddyListValue& list : snapshot.lists) {
        const int32_t id = list.id;
        lists_.try_emplace(id, Entry<BuddyListValue>{next_order_++, std::move(list)});
    }
    for (ContactRef& contact : snapshot.contacts) {
        if (contact) {
            const int32_t id = contact->id;
            contacts_.try_emplace(id, Entry<ContactRef>{next_order_++, in_known_list(contact)});
        }
    }
    for (GroupRef& group : snapshot.groups) {
        if (group) {
            const int32_t id = group->id;
            groups_.try_emplace(id, Entry<GroupRef>{next_order_++, std::move(group)});
        }
    }
    own_ = std::move(snapshot.own);
    scheduled_ = std::move(snapshot.scheduled);
    loaded_ = true;
}

void ContactListModel::clear() {
    std::lock_guard guard(lock_);
    lists_.clear();
    contacts_.clear();
    groups_.clear();
    own_ = OwnUser{};
    scheduled_.clear();
    loaded_ = false;
}

std::optional<ListChange> ContactListModel::put_contact(ContactValue contact) {
    std::lock_guard guard(lock_);
    if (!loaded_ || contact.id == own_.id) {
        return std::nullopt;
    }
    if (contact.list != 0 && lists_.count(contact.list) == 0) {
        contact.list = 0;
    }
    auto value = std::make_shared<const ContactValue>(std::move(contact));
    const auto found = contacts_.find(value->id);
    if (found == contacts_.end()) {
        const int32_t id = value->id;
        contacts_.emplace(id, Entry<ContactRef>{next_order_++, std::move(value)});
        return ListChange::Added;
    }
    const bool moved = found->second.value->list != value->list;
    found->second.value = std::move(value);
    return moved ? ListChange::Moved : ListChange::Changed;
}

bool ContactListModel::remove_contact(int32_t id) {
    std::lock_guard guard(lock_);
    return contacts_.erase(id) != 0;
}

std::optional<ListChange> ContactListModel::put_list(BuddyListValue list) {
    std::lock_guard guard(lock_);
    if (!loaded_) {
        return std::nullopt;
    }
    const auto found = lists_.find(list.id);
    if (found == lists_.end()) {
        const int32_t id = list.id;
        lists_.emplace(id, Entry<BuddyListValue>{next_order_++, std::move(list)});
        return ListChange::Added;
    }
    if (found->second.value.name == list.name) {
        return std::nullopt;
    }
    found->second.value = std::move(list);
    return ListChange::Changed;
}

bool ContactListModel::remove_list(int32_t id) {
    std::lock_guard guard(lock_);
    return lists_.erase(id) != 0;
}

std::optional<ListChange> ContactListModel::put_group(GroupChatValue group) {
    std::lock_guard guard(lock_);
    if (!loaded_) {
        return std::nullopt;
    }
    auto value = std::make_shared<const GroupChatValue>(std::move(group));
    const auto found = groups_.find(value->id);
    if (found == groups_.end()) {
        const int32_t id = value->id;
        groups_.emplace(id, Entry<GroupRef>{next_order_++, std::move(value)});
        return ListChange::Added;
    }
    found->second.value = std::move(value);
    return ListChange::Changed;
}

bool ContactListModel::set_own(OwnUser own) {
    std::lock_guard guard(lock_);
    if (!loaded_) {
        return false; // a late reread after the logout: nothing of that user comes back
    }
    own_ = std::move(own);
    return true;
}

bool ContactListModel::set_scheduled(std::vector<ScheduledSmsValue> scheduled) {
    std::lock_guard guard(lock_);
    if (!loaded_) {
        return false;
    }
    scheduled_ = std::move(scheduled);
    return true;
}

// Lock held: a contact whose list the service did not list (or deleted) is in none.
ContactListModel::ContactRef ContactListModel::in_known_list(ContactRef contact) const {
    if (contact->list == 0 || lists_.count(contact->list) != 0) {
        return contact;
    }
    auto copy = std::make_shared<ContactValue>(*contact);
    copy->list = 0;
    return copy;
}

} // namespace client
