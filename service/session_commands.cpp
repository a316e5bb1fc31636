// The service commands of a registered connection: profile, contact list,
// settings, groups, subscriptions, offline messages.
#include "documents.h"
#include "request_reading.h"
#include "sipc_server.h"
#include "sipc_session.h"

#include <algorithm>
#include <optional>

namespace {

// Notifications about many contacts or groups go out in slices of this many.
constexpr size_t kSlice = 500;
// Longer profile texts are refused: each is copied to every watcher.
constexpr size_t kMaxProfileText = 1024;

// Calls `send` once per slice, in order, with a copy of that slice: 1200 items give slices of 500,
// 500 and 200. An empty list calls `send` not at all, so a caller with nothing to report sends no
// notification.
template <typename T, typename Send> void in_slices(const std::vector<T>& items, Send send) {
    for (size_t start = 0; start < items.size(); start += kSlice) {
        const size_t end = std::min(items.size(), start + kSlice);
        send(std::vector<T>(items.begin() + static_cast<long>(start),
                            items.begin() + static_cast<long>(end)));
    }
}

} // namespace

// Runs only for a registered connection: route() answers 401 before it gets here while uid_ is
// empty. The unchecked find() relies on handle_register(), which sets uid_ only for a person the
// directory holds.
void SipcSession::handle_service(SipcMessage* request, const std::string& command) {
    const Person& me = *server_.directory().find(uid_);
    const std::string& domain = server_.domain();
    if (command == "GetPersonalInfo") {
        answer(request, 200, "OK", "", personal_document(me, server_.hub().profile_of(uid_)));
    } else if (command == "GetContactList") {
        answer_contact_list(request);
    } else if (command == "SetPresence" || command == "SetPersonalInfo") {
        answer_settings(request, command);
    } else if (command == "GetScore") {
        answer(request, 200, "OK", "",
               "<results><score value=\"" + std::to_string(me.score) + "\" /></results>");
    } else if (command == "GetOfflineMessages") {
        // The 200 is queued first, so whatever deliver_stored() writes to this connection follows
        // the answer to the request.
        answer(request, 200, "OK");
        server_.messages().deliver_stored(shared_from_this());
    } else if (command == "PGGetGroupList") {
        answer(request, 200, "OK", "", group_list_document(me, server_.directory(), domain));
    } else if (command == "PGGetGroupMembers") {
        answer_group_members(request);
    } else if (handle_contact_command(request, command)) {
        // lists, contacts, blacklist, requests, profiles, scheduled SMS
    } else {
        // Reached only when handle_contact_command() did not take the command either, so an
        // unknown one still gets an answer.
        answer(request, 501, "Not Implemented");
    }
}

// Cuts the body by bytes: 188 for each part but the last, then 200 with the rest. With parts of
// 32768, a body of 70000 bytes gives two 188 answers and a 200 with the remaining 4464. A cut can
// fall inside an element, so the parts make sense only once joined.
void SipcSession::answer_contact_list(const SipcMessage* request) {
    const std::string body =
        contact_list_document(*server_.directory().find(uid_), server_.domain());
    // A part size of 0 would leave `start` where it is and the loop below would never end.
    const size_t part = std::max<size_t>(1, server_.options().list_part_size);
    size_t start = 0;
    // Strictly greater, so a body of exactly one part goes out as a single 200. `start` advances
    // only when more than a part remains, so the unsigned subtraction cannot wrap.
    while (body.size() - start > part) {
        answer(request, 188, "Partial", "", body.substr(start, part));
        start += part;
    }
    answer(request, 200, "OK", "", body.substr(start));
}

// An unknown group and a group the asker is not in are skipped alike, without an error. A request
// naming only such groups still gets a 200, with an empty groups element.
void SipcSession::answer_group_members(const SipcMessage* request) {
    const Person& me = *server_.directory().find(uid_);
    std::string body = "<results><groups>";
    for (const int id : Arguments(request->body).requested_groups()) {
        const Group* group = server_.directory().group(id);
        // Members of a group are shown to its members only.
        if (group == nullptr ||
            std::find(me.groups.begin(), me.groups.end(), id) == me.groups.end()) {
            continue;
        }
        // A member who blocked the asker shows offline to him.
        body += group_members_element(*group, server_.domain(), [this](const std::string& uid) {
            // The order of the arguments matters: the member who may have blocked comes first, the
            // asker second.
            return server_.directory().blocks(uid, uid_) ? 0 : server_.hub().value_of(uid);
        });
    }
    answer(request, 200, "OK", "", body + "</groups></results>");
}

// Works on a copy of the live profile. The directory gets the new values first, answer() has them
// written or undone, and only then does the hub take them and the presence.
void SipcSession::answer_settings(const SipcMessage* request, const std::string& command) {
    PresenceHub& hub = server_.hub();
    LiveProfile profile = hub.profile_of(uid_);
    bool profile_changed = false;
    const Arguments arguments(request->body);
    std::optional<int> presence;
    if (command == "SetPresence") {
        // Presence goes to the hub alone and is not written to the directory, so a request with
        // nothing else leaves profile_changed false.
        presence = arguments.basic_presence();
        if (const auto days = arguments.refuse_sms_days()) {
            profile.refuse_sms_days = *days;
            profile_changed = true;
        }
    } else {
        const auto nickname_given = arguments.personal_attribute("nickname");
        const auto impresa_given = arguments.personal_attribute("impresa");
        // Each text is copied to every watcher and shown on their screens.
        const auto unfit = [](const std::optional<std::string>& text) {
            return text && (text->size() > kMaxProfileText || has_control_characters(*text));
        };
        // Both texts are checked before either is taken, so one unfit text refuses the whole
        // request. A text left out counts as fit and keeps its old value.
        if (unfit(nickname_given) || unfit(impresa_given)) {
            answer(request, 400, "Bad Request");
            return;
        }
        if (nickname_given) {
            profile.nickname = *nickname_given;
            profile_changed = true;
        }
        if (impresa_given) {
            profile.impresa = *impresa_given;
            profile_changed = true;
        }
    }
    if (profile_changed) {
        Directory& directory = server_.directory_for_update();
        // persist() writes only the people in the changed set, so the mark is what gets this edit
        // stored before the answer.
        directory.mark_changed(uid_);
        Person& me = *directory.person_for_update(uid_);
        me.nickname = profile.nickname;
        me.impresa = profile.impresa;
        me.refuse_sms_days = profile.refuse_sms_days;
    }
    // Contacts hear of a change only once it is kept.
    if (!answer(request, 200, "OK", "", settings_reply(profile))) {
        // answer() has already sent a 500 and undone the directory change. Leaving here keeps the
        // hub on the old profile, and a presence given in the same request is dropped with it.
        return;
    }
    if (presence) {
        hub.set_value(uid_, *presence);
    }
    if (profile_changed) {
        hub.set_profile(uid_, profile);
    }
}

void SipcSession::handle_subscribe(SipcMessage* request, const std::string& kind) {
    if (kind == "presence") {
        subscribe_presence(request);
    } else if (kind == "PGPresence") {
        subscribe_groups(request);
    } else {
        answer(request, 400, "Bad Request");
    }
}

void SipcSession::subscribe_presence(const SipcMessage* request) {
    const std::vector<std::string> uids = Arguments(request->body).subscribed_uids();
    const char* expiry = sipc_get_header(request, "X");
    // Only the first character of X is tested. Ending a watch leaves presence_call_ as it is, so
    // people still watched are reported under the same call.
    if (expiry != nullptr && expiry[0] == '0') {
        server_.hub().unwatch(this, uids);
        answer(request, 200, "OK");
        return;
    }
    // The first subscription fixes the call id for presence notifications on this connection. A
    // later SUB with another id does not move it; end_registration() sets it back to 0.
    if (presence_call_ == 0) {
        presence_call_ = request->call_id;
    }
    // Only people the service knows can be watched, so a hostile list cannot grow the hub.
    std::vector<std::string> known;
    for (const std::string& uid : uids) {
        if (server_.directory().find(uid) != nullptr) {
            known.push_back(uid);
        }
    }
    server_.hub().watch(shared_from_this(), known);
    answer(request, 200, "OK");
    // Everyone's presence, offline ones too: a client back after a lost
    // connection learns who left meanwhile.
    std::vector<PresenceView> presences;
    // Filled in step with `presences` but sent as a second kind of event, after all the presence
    // slices. The pointers lead into the directory and are used only before this call returns.
    std::vector<const Person*> profiles;
    for (const std::string& uid : known) {
        if (uid == uid_ || !server_.directory().shows_presence_to(uid, uid_)) {
            continue; // the own entry only asks for later changes; strangers learn nothing
        }
        presences.push_back(server_.hub().view_of(uid));
        presences.back().with_profile = presences.back().value != 0;
        profiles.push_back(server_.directory().find(uid));
    }
    in_slices(presences, [this](const std::vector<PresenceView>& slice) {
        notify_presence(presence_changed_event(slice, server_.domain()));
    });
    in_slices(profiles, [this](const std::vector<const Person*>& slice) {
        notify_presence(subscribe_result_event(slice, server_.domain()));
    });
}

void SipcSession::subscribe_groups(const SipcMessage* request) {
    const Person& me = *server_.directory().find(uid_);
    std::vector<const Group*> groups;
    for (const int id : Arguments(request->body).requested_groups()) {
        const Group* group = server_.directory().group(id);
        if (group != nullptr &&
            std::find(me.groups.begin(), me.groups.end(), id) != me.groups.end()) {
            groups.push_back(group);
        }
    }
    // Here the latest SUB wins, unlike presence_call_, which keeps the first. When no requested
    // group is the asker's, the answer is still 200 and no notification follows.
    group_call_ = request->call_id;
    answer(request, 200, "OK");
    in_slices(groups, [this](const std::vector<const Group*>& slice) {
        notify(group_call_, "PGPresenceChanged", group_presence_event(slice, server_.domain()));
    });
}
