// What pellio-cli prints: readable lines, or one JSON object per line for
// scripts. Safe to call from the core's threads; lines never interleave.
#pragma once

#include "contactlist/contact_commands.h"
#include "events/session_event.h"
#include "store/local_store.h"

#include <nlohmann/json.hpp>

#include <string>

class Output {
public:
    explicit Output(bool json) : json_(json) {}
    // Where names, numbers and the contact list are read, once the session
    // exists; nothing that prints them is called before.
    void read_from(const client::Contacts& contacts) { contacts_ = &contacts; }
    // An event of the core, with a readable text.
    void event(const client::CoreEvent& event);
    // A contact's presence changed.
    void presence(const client::ContactValue& contact);
    // The user's buddy lists, contacts with their states, and groups.
    void contacts();
    // One contact line (or object).
    void contact(const client::ContactValue& contact);
    void message(const std::string& kind, const std::string& text);
    // The buddy lists with their ids; the scheduled SMS.
    void buddy_lists();
    void schedules();
    // The result of a send (events 32-36, 52-54, 148-154).
    void send_result(const client::SendResult& result);
    // A send the core refused at once: tied to its text like any other outcome.
    void send_refused(const char* kind, int32_t target, const std::string& text);
    // A message taken from the core's queue: plain text, sender name, time.
    void incoming(const client::MessageStored& message);
    // A line of a conversation's history.
    void history(int32_t conversation, const MsgLogRow& row);

private:
    void emit(const nlohmann::json& object, const std::string& text);
    // "Name (number)" of a contact, as the listing shows it.
    std::string contact_words(int32_t id) const;
    bool json_;
    const client::Contacts* contacts_ = nullptr;
};

// The service number of a requester's "sip:NUMBER@domain" uri.
std::string requester_number(const std::string& uri);
// "online", "busy", … for a presence code; the number for others.
std::string state_name(int state);
// The code for a state name or number typed by the user; 0 when unknown.
int state_code(const std::string& name);
