// The XML documents pellio-service sends: command replies and the bodies of
// its BN notifications, in the forms the client's readers take.
#pragma once

#include "directory.h"

#include <string>
#include <vector>

// The profile fields that change while the service runs.
struct LiveProfile {
    std::string nickname;
    std::string impresa;
    int refuse_sms_days = 0;
};

// A person's further profile attributes, each as ` name="value"`.
std::string profile_details(const Person& person);

// One contact's presence as a notification carries it.
struct PresenceView {
    std::string uid;
    int value = 0; // 0 offline
    LiveProfile profile;
    bool with_profile = true; // false: presence only (an offline user)
};

std::string user_uri(const std::string& uid, const std::string& domain);
std::string group_uri(int id, const std::string& domain);
// Escaped for an attribute value.
std::string xml_text(const std::string& text);

std::string personal_document(const Person& person, const LiveProfile& profile);
std::string contact_list_document(const Person& person, const std::string& domain);
std::string presence_changed_event(const std::vector<PresenceView>& presences,
                                   const std::string& domain);
std::string subscribe_result_event(const std::vector<const Person*>& people,
                                   const std::string& domain);
std::string group_list_document(const Person& person, const Directory& directory,
                                const std::string& domain);
std::string group_presence_event(const std::vector<const Group*>& groups,
                                 const std::string& domain);
std::string add_buddy_application_event(const std::string& from_uid, const std::string& desc,
                                        const std::string& domain);
std::string update_buddy_event(const std::string& buddy_uid, int relation_status,
                               const std::string& domain);
std::string settings_reply(const LiveProfile& profile);

// One group of a member-list reply, the members with their presence values
// (`value_of` gives 0 for offline people).
template <typename ValueOf>
std::string group_members_element(const Group& group, const std::string& domain, ValueOf value_of) {
    std::string body = "<group uri=\"" + group_uri(group.id, domain) + "\">";
    for (const GroupMemberEntry& member : group.members) {
        body += "<member uri=\"" + user_uri(member.uid, domain) + "\" nickname=\"" +
                xml_text(member.nickname) + "\" iicnickname=\"\" identity=\"" +
                std::to_string(member.identity) + "\" state=\"" +
                std::to_string(value_of(member.uid)) + "\" client-type=\"PC\" />";
    }
    return body + "</group>";
}
