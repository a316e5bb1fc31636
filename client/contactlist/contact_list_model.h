// The contact list of the signed-in user, as values both front ends read
// without touching the core: the buddy lists, the contacts, the group
// chats, the user's own entry and the scheduled SMS. The session keeps it
// current (on its own thread, in the order the core reported the changes)
// and announces each change on the event stream after making it, so a
// front end that reads the list when it takes the change sees the change.
// Records are shared and never change once made: a reader keeps what it
// took for as long as it likes. Any thread.
#pragma once

#include "contactlist/contact_values.h"
#include "events/session_event.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace client {

class ContactListModel {
public:
    using ContactRef = std::shared_ptr<const ContactValue>;
    using GroupRef = std::shared_ptr<const GroupChatValue>;

    // The whole list, in the order the service listed it.
    struct Snapshot {
        std::vector<BuddyListValue> lists;
        std::vector<ContactRef> contacts; // without the user's own entry
        std::vector<GroupRef> groups;
        OwnUser own;
        std::vector<ScheduledSmsValue> scheduled;
    };

    // The user of the system notices: its lines count as a contact's.
    static constexpr int32_t kSystemSender = 10000;

    Snapshot snapshot() const;
    bool loaded() const;
    std::vector<BuddyListValue> lists() const;
    std::optional<BuddyListValue> list(int32_t id) const;
    ContactRef contact(int32_t id) const;
    GroupRef group(int32_t id) const;
    OwnUser own() const;
    std::vector<ScheduledSmsValue> scheduled() const;

    // Contacts, group chats and the system notices are known; anyone else
    // is a stranger (drawn apart: no tree item, shown by number).
    bool is_known(int32_t id, bool group) const;
    // What a conversation is called: the contact's show name, else the
    // group's; empty for a stranger (who goes by its number).
    std::string name_of(int32_t id) const;

    // The session's side.
    void reset(Snapshot snapshot);
    void clear();
    // Added, Changed or (another list) Moved; none when the list is not
    // loaded (the snapshot will have it) or nothing changed. A contact in a
    // list the model does not have is in none (list 0).
    std::optional<ListChange> put_contact(ContactValue contact);
    bool remove_contact(int32_t id);
    std::optional<ListChange> put_list(BuddyListValue list);
    bool remove_list(int32_t id);
    std::optional<ListChange> put_group(GroupChatValue group);
    // False (and nothing kept) while the list is not loaded.
    bool set_own(OwnUser own);
    bool set_scheduled(std::vector<ScheduledSmsValue> scheduled);

private:
    template <typename Value> struct Entry {
        uint64_t order;
        Value value;
    };
    ContactRef in_known_list(ContactRef contact) const;
    template <typename Value>
    static std::vector<Value> in_order(const std::unordered_map<int32_t, Entry<Value>>& entries);

    mutable std::mutex lock_;
    bool loaded_ = false;
    uint64_t next_order_ = 0;
    std::unordered_map<int32_t, Entry<BuddyListValue>> lists_;
    std::unordered_map<int32_t, Entry<ContactRef>> contacts_;
    std::unordered_map<int32_t, Entry<GroupRef>> groups_;
    OwnUser own_;
    std::vector<ScheduledSmsValue> scheduled_;
};

} // namespace client
