// Keeps the ContactListModel current from the core's events: reads the records
// an event names and says which changes it made, in order. Runs on one
// thread (the session's), so a change and the snapshot never cross.
#pragma once

#include "contactlist/contact_list_model.h"
#include "events/core_event.h"
#include "events/session_event.h"

#include <vector>

namespace client {

class ContactUpkeep {
public:
    explicit ContactUpkeep(ContactListModel& list) : list_(list) {}

    // The whole list, read after the login.
    void load();
    void clear() { list_.clear(); }
    // What the event changed; empty for events that change nothing here.
    std::vector<ContactListChanged> apply(const CoreEvent& event);
    // Reads one contact again (it was added without an event of its own,
    // or its names were changed in the core by the client).
    std::vector<ContactListChanged> reread_contact(int32_t id);
    // A contact accepted by its uri: read once the core has added it.
    std::vector<ContactListChanged> reread_contact_by_uri(const std::string& uri);

private:
    std::vector<ContactListChanged> contact_event(const ContactEvent& event);
    std::vector<ContactListChanged> named_result(const NamedResult& result);
    std::vector<ContactListChanged> reread_own();
    std::vector<ContactListChanged> reread_lists();
    std::vector<ContactListChanged> reread_groups();
    std::vector<ContactListChanged> reread_scheduled(int32_t id);

    ContactListModel& list_;
};

} // namespace client
