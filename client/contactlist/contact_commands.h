// Every command on the contact list and the user's own entry, one rule for
// both front ends. Each returns its handle, or 0 when the core refused it
// at once (nothing follows). The results come on the event stream tied to
// the handle: the core's own result events carry it (`command`), and a
// command the core carries out at once is answered by a CommandDone, after
// the list changes it made (a profile asked for comes later, as a change).
#pragma once

#include "contactlist/contact_list_model.h"
#include "events/event_stream.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace client {

class ContactUpkeep;

class Contacts {
public:
    // Runs a job on the thread that keeps the list, after the jobs before it.
    using Post = std::function<void(std::function<void()>)>;

    Contacts(ContactListModel& list, ContactUpkeep& upkeep, EventStream& stream,
             std::atomic<uint64_t>& handles, Post post);

    const ContactListModel& list() const { return list_; }

    // A contact, group or number as a user typed it: an eleven-digit number
    // names the mobile contact of that number, any other text is read as an
    // identifier (0 when it is none).
    int32_t find(const std::string& typed) const;
    // What a conversation is called: a contact's or group's show name, else
    // the number the identifier stands for.
    std::string display_name(int32_t id) const;
    // True for a service number, contact or not (a mobile number takes SMS only).
    bool is_service_number(int32_t id) const;
    // The service or mobile number an identifier stands for, contact or not
    // (a contact already deleted still has one).
    std::string number_of(int32_t id) const;

    uint64_t add_buddy_list(const std::string& name);
    uint64_t rename_buddy_list(int32_t list, const std::string& name);
    uint64_t delete_buddy_list(int32_t list);

    // By mobile number (eleven digits) or service number; `local_name` may
    // be empty, `list` 0 (none). The request text goes to the other side.
    uint64_t add_contact(const std::string& number, const std::string& local_name, int32_t list,
                         const std::string& request_text);
    // A contact request is accepted into no list and without a local name:
    // the requester's own text names nobody in the user's list.
    uint64_t accept_request(const std::string& uri);
    uint64_t refuse_request(const std::string& uri);

    uint64_t move(int32_t contact, int32_t list);
    uint64_t rename(int32_t contact, const std::string& local_name);
    // A contact, or (by the number's uri) someone who is none.
    uint64_t block(int32_t id);
    uint64_t unblock(int32_t id);
    uint64_t remove(int32_t contact);
    // Asks the service for the contact's whole profile again.
    uint64_t refresh_profile(int32_t contact);
    // The same for several, in as few requests as the service takes (one
    // CommandDone, naming no contact); 0 when none of them could be asked.
    uint64_t refresh_profiles(const std::vector<int32_t>& contacts);
    // Names kept from an earlier run, shown until the service sends its own.
    uint64_t apply_cached_names(int32_t contact, const std::string& nickname,
                                const std::string& impresa);

    uint64_t set_presence(int presence, const std::string& description = {});
    uint64_t set_nickname(const std::string& nickname);
    uint64_t set_impresa(const std::string& impresa);
    // The score; -1 while unknown (the first call asks the service).
    int score() const;

    // Known contacts only; at `send_time` as the service writes it.
    uint64_t schedule_sms(const std::vector<int32_t>& receivers, const std::string& text,
                          const std::string& send_time);
    uint64_t delete_scheduled_sms(int32_t id);

    // Chats: a nudge (one per 10 s, online contacts), opening a chat with a
    // service user (49 follows, carrying the handle) and ending one.
    uint64_t nudge(int32_t contact);
    uint64_t begin_chat(int32_t contact);
    uint64_t end_chat(int32_t contact);

private:
    uint64_t next() { return handles_++; }
    // The CommandDone of a command the core carried out at once, after the
    // changes `reread` makes (on the list's thread).
    uint64_t done_at_once(uint64_t handle, CommandKind kind, int32_t id,
                          std::function<std::vector<ContactListChanged>()> reread = {});

    ContactListModel& list_;
    ContactUpkeep& upkeep_;
    EventStream& stream_;
    std::atomic<uint64_t>& handles_;
    Post post_;
};

} // namespace client
