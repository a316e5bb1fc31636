// The contact commands of a registered connection: buddy lists, contacts,
// the blacklist, contact requests both ways, one contact's profile, and
// scheduled SMS.
#include "documents.h"
#include "request_reading.h"
#include "sipc_server.h"
#include "sipc_session.h"

#include <algorithm>

namespace {

// The limits count bytes, not characters, since they are compared with std::string::size(). This
// one also bounds a buddy's list of buddy-list ids, the send time of a scheduled SMS and its
// receiver URIs.
constexpr size_t kMaxName = 64;   // buddy-list and local names
constexpr size_t kMaxText = 1024; // a request's desc, a scheduled text
constexpr size_t kMaxLists = 64;  // buddy lists a user may have
// AddBuddy and AddMobileBuddy compare this with both kinds of contact added together; accepting a
// contact request compares it with the ordinary buddies alone.
constexpr size_t kMaxBuddies = 20000;

// The commands that change the user's own contact data, with the part each
// may change; 0 for any other command.
unsigned parts_changed_by(const std::string& command) {
    // A command that changes the user's own contact data needs a row here, or
    // handle_contact_command marks nothing for it. HandleContactRequest has no row because it
    // changes two people, and answer_contact_request marks both itself.
    static const std::pair<const char*, unsigned> kChanging[] = {
        {"CreateBuddyList", Directory::kBuddyLists},
        {"DeleteBuddyList", Directory::kBuddyLists},
        {"SetBuddyListInfo", Directory::kBuddyLists},
        {"SetBuddyInfo", Directory::kBuddies},
        {"SetBuddyLists", Directory::kBuddies},
        {"DeleteBuddy", Directory::kBuddies},
        {"AddBuddy", Directory::kBuddies},
        {"AddToBlacklist", Directory::kBlacklist},
        {"RemoveFromBlacklist", Directory::kBlacklist},
        {"AddMobileBuddy", Directory::kMobileBuddies}};
    for (const auto& [name, parts] : kChanging) {
        if (command == name) {
            return parts;
        }
    }
    return 0;
}

// The number of "sip:NUMBER", "sip:NUMBER@domain…" or "tel:NUMBER"; empty otherwise.
std::string number_of(const std::string& uri, const char* scheme) {
    // rfind with position 0 can match only at the very start, so this is a prefix test that does
    // not search the rest of the URI.
    if (uri.rfind(scheme, 0) != 0) {
        return {};
    }
    const size_t start = std::string(scheme).size();
    const size_t end = uri.find_first_of("@;", start);
    const std::string number = uri.substr(start, end == std::string::npos ? end : end - start);
    // Eleven digits is the length of a mobile number, the longest number expected here. Anything
    // longer, empty or with a non-digit becomes the empty string, which callers treat as no
    // number.
    const bool digits = !number.empty() && number.size() <= 11 &&
                        number.find_first_not_of("0123456789") == std::string::npos;
    return digits ? number : std::string{};
}

// A missing attribute fails here, so a caller may dereference the optional once this returned
// true. An empty text passes; a caller that needs content checks for it separately.
bool usable_text(const std::optional<std::string>& text, size_t limit) {
    return text && text->size() <= limit && !has_control_characters(*text);
}

std::string list_reply(int id, const std::string& name) {
    return "<results><contacts><buddy-lists><buddy-list id=\"" + std::to_string(id) + "\" name=\"" +
           xml_text(name) + "\" /></buddy-lists></contacts></results>";
}

// The attributes go into the element as they are, so the caller must have passed each
// client-supplied value through xml_text.
std::string buddy_reply(const std::string& attributes) {
    return "<results><contacts><buddies><buddy " + attributes +
           " /></buddies></contacts></results>";
}

std::string blocked_reply(const std::string& uri) {
    return "<results><contacts><blacklist><blocked uri=\"" + xml_text(uri) +
           "\" /></blacklist></contacts></results>";
}

// The pointer leads into person.buddies. Adding to or erasing from that vector can invalidate it,
// so callers copy what they need or take the pointer afresh.
BuddyEntry* buddy_of(Person& person, const std::string& uid) {
    const auto found = std::find_if(person.buddies.begin(), person.buddies.end(),
                                    [&](const BuddyEntry& b) { return b.uid == uid; });
    return found != person.buddies.end() ? &*found : nullptr;
}

} // namespace

// Returns true once the command was recognised and answered, refusals included, and false when it
// is none of the contact or schedule commands. The document's arguments are read once into args,
// and the longer commands are handed to methods of their own.
bool SipcSession::handle_contact_command(SipcMessage* request, const std::string& command) {
    Directory& directory = server_.directory_for_update();
    // The connection must be registered by now: uid_ has to name a person in the directory, as the
    // result is dereferenced at once.
    Person& me = *directory.person_for_update(uid_);
    const std::string& domain = server_.domain();
    const Arguments args(request->body);
    if (const unsigned parts = parts_changed_by(command)) {
        // The mark is set before the branches below check the arguments, so it has to come first
        // for the answer to find it, and a command that is then refused has set it too.
        directory.mark_changed(uid_, parts); // written before the answer goes out
    }
    if (command == "CreateBuddyList") {
        const auto name = args.attribute_of("buddy-list", "name");
        // usable_text comes first because name->empty() needs a value. With 64 lists present the
        // next one is refused.
        if (!usable_text(name, kMaxName) || name->empty() || me.buddy_lists.size() >= kMaxLists) {
            answer(request, 400, "Bad Request");
            return true;
        }
        // The new id is one above the highest in use, and 1 for a user without lists. Lists 1 and
        // 5 give 6; the gap is not filled.
        int id = 1;
        for (const BuddyListEntry& list : me.buddy_lists) {
            id = std::max(id, list.id + 1);
        }
        me.buddy_lists.push_back({id, *name});
        answer(request, 200, "OK", "", list_reply(id, *name));
    } else if (command == "DeleteBuddyList" || command == "SetBuddyListInfo") {
        // A missing or non-numeric id becomes 0. CreateBuddyList hands out ids from 1 up, so 0
        // matches none of its lists and ends in the 404 below.
        const int id = atoi(args.attribute_of("buddy-list", "id").value_or("0").c_str());
        const auto name = args.attribute_of("buddy-list", "name");
        const auto list = std::find_if(me.buddy_lists.begin(), me.buddy_lists.end(),
                                       [id](const BuddyListEntry& l) { return l.id == id; });
        const bool renaming = command == "SetBuddyListInfo";
        // The name matters only when renaming; a deletion may leave it out. An unknown list is
        // reported as 404 even if the name is bad as well.
        if (list == me.buddy_lists.end() || (renaming && !usable_text(name, kMaxName))) {
            answer(request, list == me.buddy_lists.end() ? 404 : 400, "Refused");
            return true;
        }
        if (renaming) {
            list->name = *name;
            answer(request, 200, "OK", "", list_reply(id, *name));
        } else {
            // The reply names the deleted list, and erase destroys the entry, so the name is
            // copied out first.
            const std::string old_name = list->name;
            me.buddy_lists.erase(list);
            answer(request, 200, "OK", "", list_reply(id, old_name));
        }
    } else if (command == "SetBuddyInfo" || command == "SetBuddyLists" ||
               command == "DeleteBuddy") {
        const std::string uri = args.attribute_of("buddy", "uri").value_or("");
        BuddyEntry* buddy = buddy_of(me, number_of(uri, "sip:"));
        const auto local_name = args.attribute_of("buddy", "local-name");
        const auto lists = args.attribute_of("buddy", "buddy-lists");
        // This test must stay first: the branches after it dereference buddy. A text that is
        // missing, too long or has control characters matches none of them and falls through to
        // the 400 at the end.
        if (buddy == nullptr) {
            answer(request, 404, "Not Found");
        } else if (command == "SetBuddyInfo" && usable_text(local_name, kMaxName)) {
            buddy->local_name = *local_name;
            answer(request, 200, "OK", "",
                   buddy_reply("uri=\"" + xml_text(uri) + "\" local-name=\"" +
                               xml_text(*local_name) + "\""));
        } else if (command == "SetBuddyLists" && usable_text(lists, kMaxName)) {
            buddy->lists = *lists;
            answer(request, 200, "OK", "",
                   buddy_reply("uri=\"" + xml_text(uri) + "\" buddy-lists=\"" + xml_text(*lists) +
                               "\""));
        } else if (command == "DeleteBuddy") {
            // buddy points into the vector that the next line shrinks, so the number is copied
            // before the erase.
            const std::string withdrawn = buddy->uid;
            std::erase_if(me.buddies, [&](const BuddyEntry& b) { return &b == buddy; });
            directory.relation_changed(uid_, withdrawn);
            // The contact request is closed only when answer() reports success. If the change was
            // not kept, the request stays as it was.
            if (answer(request, 200, "OK", "", buddy_reply("uri=\"" + xml_text(uri) + "\""))) {
                server_.requests().answered(uid_, withdrawn); // a request withdrawn
            }
        } else {
            answer(request, 400, "Bad Request");
        }
    } else if (command == "AddToBlacklist" || command == "RemoveFromBlacklist") {
        const std::string uri = args.attribute_of("blocked", "uri").value_or("");
        const std::string uid = number_of(uri, "sip:");
        if (directory.find(uid) == nullptr) {
            answer(request, 404, "Not Found");
            return true;
        }
        // Removing first serves both commands: RemoveFromBlacklist is then done, and
        // AddToBlacklist puts the number at the end without a duplicate. Removing a number that
        // was not blocked still gets 200.
        std::erase(me.blacklist, uid);
        if (command == "AddToBlacklist") {
            me.blacklist.push_back(uid);
        }
        // The URI is built from the number and the service's domain, so the reply has one form
        // whatever parameters the client's URI carried.
        answer(request, 200, "OK", "", blocked_reply(user_uri(uid, domain)));
    } else if (command == "AddBuddy" || command == "AddMobileBuddy") {
        add_buddy(request, args, command == "AddMobileBuddy");
    } else if (command == "HandleContactRequest") {
        answer_contact_request(request, args);
    } else if (command == "GetContactsInfo") {
        std::string body = "<results><contacts>";
        // A number nobody has is left out of the reply. A person whose profile the asker may not
        // see still gets a contact element, but an empty one.
        for (const std::string& uri : args.attributes_of("contact", "uri")) {
            const Person* person = directory.find(number_of(uri, "sip:"));
            if (person == nullptr) {
                continue;
            }
            body += "<contact uri=\"" + user_uri(person->uid, domain) + "\">";
            // The profile rule, and nothing to someone the owner blocked.
            if (directory.shows_presence_to(person->uid, uid_)) {
                const LiveProfile profile = server_.hub().profile_of(person->uid);
                body += "<personal nickname=\"" + xml_text(profile.nickname) + "\" impresa=\"" +
                        xml_text(profile.impresa) + "\" mobile-no=\"" + person->mobile_no +
                        "\" name=\"" + xml_text(person->name) + "\"" + profile_details(*person) +
                        " />";
            }
            body += "</contact>";
        }
        answer(request, 200, "OK", "", body + "</contacts></results>");
    } else {
        // The schedule commands are tried last, and their false for an unknown command becomes
        // this method's result.
        return handle_schedule_command(request, command, args);
    }
    return true;
}

// A mobile buddy is stored at once under its number, with no request to anybody. An ordinary buddy
// is stored with relation status 0, and its owner is then asked through an event if connected. The
// local name and desc must be present, though they may be empty; a missing buddy-lists means list
// "1".
void SipcSession::add_buddy(SipcMessage* request, const Arguments& args, bool mobile) {
    Directory& directory = server_.directory_for_update();
    Person& me = *directory.person_for_update(uid_);
    const char* element = mobile ? "mobile-buddy" : "buddy";
    const std::string uri = args.attribute_of(element, "uri").value_or("");
    const auto local_name = args.attribute_of(element, "local-name");
    const std::string lists = args.attribute_of(element, "buddy-lists").value_or("1");
    const auto desc = args.attribute_of(element, "desc");
    if (!usable_text(local_name, kMaxName) || !usable_text(desc, kMaxText) ||
        !usable_text(lists, kMaxName) ||
        me.buddies.size() + me.mobile_buddies.size() >= kMaxBuddies) {
        answer(request, 400, "Bad Request");
        return;
    }
    // Read before the branch because AddBuddy may name a person by mobile number too; an empty
    // result there means the URI is tried as "sip:".
    const std::string mobile_no = number_of(uri, "tel:");
    if (mobile) {
        if (mobile_no.empty()) {
            answer(request, 400, "Bad Request");
            return;
        }
        // Adding the same number again replaces the old entry, so the new local name and lists
        // take effect and the number appears once.
        std::erase_if(me.mobile_buddies,
                      [&](const MobileBuddyEntry& b) { return b.mobile_no == mobile_no; });
        me.mobile_buddies.push_back({mobile_no, *local_name, lists});
        answer(request, 200, "OK", "",
               "<results><contacts><mobile-buddies><mobile-buddy uri=\"tel:" + mobile_no +
                   "\" local-name=\"" + xml_text(*local_name) + "\" buddy-lists=\"" +
                   xml_text(lists) +
                   "\" relation-status=\"1\" /></mobile-buddies></contacts>"
                   "</results>");
        return;
    }
    const Person* target = !mobile_no.empty() ? directory.find_by_mobile(mobile_no)
                                              : directory.find(number_of(uri, "sip:"));
    if (target == nullptr) {
        // A mobile number of nobody here: the client adds it as a mobile buddy.
        answer(request, mobile_no.empty() ? 404 : 522, mobile_no.empty() ? "Not Found" : "No User");
        return;
    }
    if (target->uid == uid_) {
        answer(request, 400, "Bad Request");
        return;
    }
    const std::string target_uid = target->uid;
    BuddyEntry* buddy = buddy_of(me, target_uid);
    // An existing entry is kept with its stored name and lists, which the reply then shows instead
    // of the ones just sent. It also skips the limit on open requests, as it adds none.
    if (buddy == nullptr) {
        // Status 0 marks a request not answered yet. Accepted (1) and refused (2) entries do not
        // count towards the limit.
        const auto waiting =
            std::count_if(me.buddies.begin(), me.buddies.end(),
                          [](const BuddyEntry& b) { return b.relation_status == 0; });
        if (static_cast<size_t>(waiting) >= server_.options().max_open_requests) {
            answer(request, 486, "Too Many Requests");
            return;
        }
        me.buddies.push_back({target_uid, *local_name, lists, 0});
        // Taken after push_back, which may have moved the whole vector.
        buddy = &me.buddies.back();
    }
    // True for status 0 and also for 2, so someone who was refused can ask again; false for 1,
    // where there is nothing left to ask.
    const bool waiting = buddy->relation_status != 1;
    if (!answer(request, 200, "OK", "",
                buddy_reply("uri=\"" + user_uri(target_uid, server_.domain()) + "\" local-name=\"" +
                            xml_text(buddy->local_name) + "\" buddy-lists=\"" +
                            xml_text(buddy->lists) + "\" relation-status=\"" +
                            std::to_string(buddy->relation_status) + "\""))) {
        return; // not kept: nobody is asked
    }
    // Told once while it waits; a user who blocked the asker hears nothing.
    const auto other = server_.session_of(target_uid);
    // The order counts: tell() is reached only when the other person is connected and has not
    // blocked the asker, so a request that cannot be delivered now is not passed to it.
    if (waiting && other != nullptr && !directory.blocks(target_uid, uid_) &&
        server_.requests().tell(uid_, target_uid)) {
        other->notify_contact(add_buddy_application_event(uid_, *desc, server_.domain()));
    }
}

// A contact request has no record of its own in the directory: it is the entry for this user in
// the requester's buddy list. The method therefore looks it up from the other side, sets its
// status, and on acceptance makes the relation mutual.
void SipcSession::answer_contact_request(SipcMessage* request, const Arguments& args) {
    Directory& directory = server_.directory_for_update();
    const std::string requester_uid =
        number_of(args.attribute_of("buddy", "uri").value_or(""), "sip:");
    Person* requester = directory.person_for_update(requester_uid);
    BuddyEntry* my_entry = requester != nullptr ? buddy_of(*requester, uid_) : nullptr;
    if (my_entry == nullptr) {
        answer(request, 404, "No Such Request");
        return;
    }
    // A missing result counts as "0", a refusal; any other text accepts.
    const bool accepted = args.attribute_of("buddy", "result").value_or("0") != "0";
    directory.mark_changed(requester_uid, Directory::kBuddies);
    directory.mark_changed(uid_, Directory::kBuddies);
    // 1 is accepted and 2 is refused; add_buddy reads the same values to decide whether to ask
    // again.
    my_entry->relation_status = accepted ? 1 : 2;
    if (accepted) {
        Person& me = *directory.person_for_update(uid_);
        const auto local_name = args.attribute_of("buddy", "local-name");
        // If this user already has the requester as a buddy, only the status changes and the names
        // stay. Otherwise an entry is added, where an unusable name becomes empty and unusable
        // lists become "1".
        if (BuddyEntry* back = buddy_of(me, requester_uid)) {
            back->relation_status = 1;
        } else if (me.buddies.size() < kMaxBuddies) {
            const auto lists = args.attribute_of("buddy", "buddy-lists");
            me.buddies.push_back({requester_uid,
                                  usable_text(local_name, kMaxName) ? *local_name : "",
                                  usable_text(lists, kMaxName) ? *lists : "1", 1});
        }
    }
    directory.relation_changed(requester_uid, uid_);
    directory.relation_changed(uid_, requester_uid);
    // Read before answer(), because a failed answer undoes the change and the event below must
    // carry the status decided here.
    const int relation = my_entry->relation_status;
    if (!answer(request, 200, "OK")) {
        return; // not kept and undone: the requester is told nothing, and may be answered again
    }
    // The requester comes first and the person asked second, the same order add_buddy uses with
    // tell().
    server_.requests().answered(requester_uid, uid_);
    if (const auto other = server_.session_of(requester_uid)) {
        other->notify_contact(update_buddy_event(uid_, relation, server_.domain()));
    }
}

// Works on the schedules of uid_ alone, and returns false when the command is not a schedule
// command, which tells the caller that nothing was answered.
bool SipcSession::handle_schedule_command(SipcMessage* request, const std::string& command,
                                          const Arguments& args) {
    ScheduleBook& book = server_.schedules();
    // The short form carries just id and version, for the list command; the long form adds send
    // time, message and receivers.
    const auto entry_element = [](const ScheduledSms& sms, bool details) {
        std::string element = "<schedule-sms id=\"" + std::to_string(sms.id) + "\" version=\"" +
                              std::to_string(sms.version) + "\"";
        if (!details) {
            return element + " />";
        }
        element += " send-time=\"" + xml_text(sms.send_time) + "\"><message>" +
                   xml_text(sms.message) + "</message><receivers>";
        for (const std::string& uri : sms.receivers) {
            element += "<receiver uri=\"" + xml_text(uri) + "\" />";
        }
        return element + "</receivers></schedule-sms>";
    };
    if (command == "SSGetScheduleSmsList" || command == "SSGetScheduleSms") {
        const bool details = command == "SSGetScheduleSms";
        const std::vector<std::string> wanted = args.attributes_of("schedule-sms", "id");
        std::string body = "<results><schedule-sms-list>";
        for (const ScheduledSms& sms : book.of(uid_)) {
            // The list command takes every entry and ignores the wanted ids. Ids are compared as
            // text, so "07" does not find entry 7, and one that matches nothing is left out while
            // the answer remains 200.
            if (!details ||
                std::find(wanted.begin(), wanted.end(), std::to_string(sms.id)) != wanted.end()) {
                body += entry_element(sms, details);
            }
        }
        answer(request, 200, "OK", "", body + "</schedule-sms-list></results>");
    } else if (command == "SSSetScheduleSms") {
        ScheduledSms sms;
        sms.send_time = args.attribute_of("schedule-sms", "send-time").value_or("");
        sms.message = args.text_of("message").value_or("");
        sms.receivers = args.attributes_of("receiver", "uri");
        // The send time is checked as text here, not as a date. The message is checked for size
        // alone, so unlike the other texts it may contain line breaks.
        const bool usable =
            !sms.send_time.empty() && usable_text(sms.send_time, kMaxName) &&
            sms.message.size() <= kMaxText && !sms.receivers.empty() &&
            sms.receivers.size() <= server_.options().max_schedule_receivers &&
            std::all_of(sms.receivers.begin(), sms.receivers.end(),
                        [](const std::string& uri) { return usable_text(uri, kMaxName); });
        // Unusable input borrows kTooMany, so it gets the same 400 as a full schedule and book.add
        // is not called. The special values must be ruled out before id is used as a real id.
        const int id = usable ? book.add(uid_, sms) : ScheduleBook::kTooMany;
        if (id == ScheduleBook::kTooMany) {
            answer(request, 400, "Bad Request");
        } else if (id == ScheduleBook::kStoreFull) {
            answer(request, 486, "Store Full");
        } else if (id == ScheduleBook::kNotWritten) {
            answer(request, 500, "Not Kept");
        } else {
            answer(request, 200, "OK", "",
                   "<results><schedule-sms-list><schedule-sms id=\"" + std::to_string(id) +
                       "\" version=\"1\" /></schedule-sms-list></results>");
        }
    } else if (command == "SSDeleteScheduleSms") {
        const int id = atoi(args.attribute_of("schedule-sms", "id").value_or("0").c_str());
        // The book's outcome decides the answer: an id this user does not have gives 404, while a
        // removal that could not be written gives 500, so the client does not take it as done.
        switch (book.remove(uid_, id)) {
        case ScheduleBook::Removal::Removed:
            answer(request, 200, "OK");
            break;
        case ScheduleBook::Removal::NotFound:
            answer(request, 404, "Not Found");
            break;
        case ScheduleBook::Removal::NotWritten:
            answer(request, 500, "Not Kept");
            break;
        }
    } else {
        return false;
    }
    return true;
}
