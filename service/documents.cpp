/*
 * Builds XML bodies by joining strings, one function per reply or event, from people, groups and
 * profiles handed in by the caller. Free text such as names and messages goes through xml_text()
 * before it enters an attribute, and SIP addresses come from user_uri() and group_uri(). The
 * functions only read their arguments and keep no state, so they can be called in any order. Who
 * may receive a document is for the caller to decide beforehand.
 */
#include "documents.h"

#include "util/text.h"

#include <cstdlib>

using namespace pellio;

std::string user_uri(const std::string& uid, const std::string& domain) {
    return "sip:" + uid + "@" + domain + ";p=5000";
}

std::string group_uri(int id, const std::string& domain) {
    // The PG prefix keeps groups apart from people: group 4001 becomes PG4001, where a person has
    // the bare uid.
    return "sip:PG" + std::to_string(id) + "@" + domain + ";p=5000";
}

// xml_escape() hands over a buffer that must be freed here, after its text has been copied into
// the result. A null return gives an empty text instead of building a string from null. The input
// is passed as a C string, so it ends at its first zero byte.
std::string xml_text(const std::string& text) {
    char* escaped = xml_escape(text.c_str());
    std::string result = escaped != nullptr ? escaped : "";
    free(escaped);
    return result;
}

namespace {

// Written as days and a time: 3 gives "3.00:00:00", while zero and negative counts give
// "00:00:00".
std::string sms_days_text(int days) {
    return days > 0 ? std::to_string(days) + ".00:00:00" : "00:00:00";
}

} // namespace

std::string profile_details(const Person& person) {
    std::string attributes;
    // Walks the table, not the person's map, so the order is fixed. A detail the person lacks
    // takes its fallback, and one whose fallback is null is left out: the demo bot, which has no
    // details, gets gender, province and city but none of the other five.
    for (const ProfileDetail& detail : kProfileDetails) {
        const auto found = person.details.find(detail.name);
        const char* value = found != person.details.end() ? found->second.c_str() : detail.fallback;
        if (value != nullptr) {
            attributes += std::string(" ") + detail.name + "=\"" + xml_text(value) + "\"";
        }
    }
    return attributes;
}

// Nickname and impresa come from the live profile, which may differ from the ones in Person; the
// other personal data is read from Person. profile_details() starts each attribute with a space,
// so it can follow nation directly.
std::string personal_document(const Person& person, const LiveProfile& profile) {
    return "<results><personal version=\"1\" user-id=\"" + person.uid + "\" nickname=\"" +
           xml_text(profile.nickname) + "\" impresa=\"" + xml_text(profile.impresa) +
           "\" mobile-no=\"" + person.mobile_no + "\" name=\"" + xml_text(person.name) +
           "\" nation=\"CN\"" + profile_details(person) +
           " portrait-crc=\"0\" ivr-enabled=\"1\" provisioning=\"1\" /></results>";
}

std::string contact_list_document(const Person& person, const std::string& domain) {
    std::string body = "<results><contacts version=\"1\"><buddy-lists>";
    for (const BuddyListEntry& list : person.buddy_lists) {
        body += "<buddy-list id=\"" + std::to_string(list.id) + "\" name=\"" + xml_text(list.name) +
                "\" />";
    }
    body += "</buddy-lists><buddies>";
    for (const BuddyEntry& buddy : person.buddies) {
        body += "<b uri=\"" + user_uri(buddy.uid, domain) + "\" local-name=\"" +
                xml_text(buddy.local_name) + "\" buddy-lists=\"" + xml_text(buddy.lists) +
                "\" relation-status=\"" + std::to_string(buddy.relation_status) +
                "\" online_notify=\"0\" />";
    }
    body += "</buddies><mobile-buddies>";
    // Mobile buddies have no uid or stored relation, so they are addressed by number and sent with
    // a fixed relation-status of 1.
    for (const MobileBuddyEntry& buddy : person.mobile_buddies) {
        body += "<mb uri=\"tel:" + buddy.mobile_no + "\" local-name=\"" +
                xml_text(buddy.local_name) + "\" buddy-lists=\"" + xml_text(buddy.lists) +
                "\" relation-status=\"1\" />";
    }
    body += "</mobile-buddies><chat-friends /><blacklist>";
    for (const std::string& uid : person.blacklist) {
        body += "<k uri=\"" + user_uri(uid, domain) + "\" local-name=\"\" />";
    }
    return body + "</blacklist></contacts></results>";
}

std::string presence_changed_event(const std::vector<PresenceView>& presences,
                                   const std::string& domain) {
    std::string body = "<events><event type=\"PresenceChanged\">";
    for (const PresenceView& presence : presences) {
        body += "<presence uri=\"" + user_uri(presence.uid, domain) + "\"><basic value=\"" +
                std::to_string(presence.value) + "\" device-type=\"PC\" />";
        // Without a profile the presence element carries the basic value alone, which holds back
        // nickname, impresa and the SMS setting.
        if (presence.with_profile) {
            body += "<personal nickname=\"" + xml_text(presence.profile.nickname) +
                    "\" impresa=\"" + xml_text(presence.profile.impresa) +
                    "\" portrait-crc=\"0\" /><extended type=\"sms\">" +
                    sms_days_text(presence.profile.refuse_sms_days) + "</extended>";
        }
        body += "</presence>";
    }
    return body + "</event></events>";
}

std::string subscribe_result_event(const std::vector<const Person*>& people,
                                   const std::string& domain) {
    std::string body = "<events><event type=\"SubscribeResult\"><results><contacts>";
    for (const Person* person : people) {
        body += "<contact uri=\"" + user_uri(person->uid, domain) + "\"><personal mobile-no=\"" +
                person->mobile_no + "\" name=\"" + xml_text(person->name) + "\" nickname=\"" +
                xml_text(person->nickname) + "\" /></contact>";
    }
    return body + "</contacts></results></event></events>";
}

std::string group_list_document(const Person& person, const Directory& directory,
                                const std::string& domain) {
    std::string body = "<results><group-list version=\"5\">";
    for (const int id : person.groups) {
        const Group* group = directory.group(id);
        if (group == nullptr) {
            continue;
        }
        // Member is assumed until the group's own list says otherwise. In the demo data Li gets 1
        // for group 4001 and Han gets 3; a person whose groups name it but who is missing from its
        // member list also gets 3.
        int identity = 3;
        for (const GroupMemberEntry& member : group->members) {
            if (member.uid == person.uid) {
                identity = member.identity;
            }
        }
        body += "<group uri=\"" + group_uri(id, domain) + "\" name=\"" + xml_text(group->name) +
                "\" identity=\"" + std::to_string(identity) + "\" />";
    }
    return body + "</group-list></results>";
}

// Uses the same event type as presence_changed_event(), but with group elements inside. The
// pointers must not be null.
std::string group_presence_event(const std::vector<const Group*>& groups,
                                 const std::string& domain) {
    std::string body = "<events><event type=\"PresenceChanged\">";
    for (const Group* group : groups) {
        body += "<group uri=\"" + group_uri(group->id, domain) + "\" name=\"" +
                xml_text(group->name) + "\" introduce=\"" + xml_text(group->introduce) +
                "\" bulletin=\"" + xml_text(group->bulletin) +
                "\" group-attributes-version=\"1\" category=\"1\" portrait-crc=\"0\" />";
    }
    return body + "</event></events>";
}

std::string add_buddy_application_event(const std::string& from_uid, const std::string& desc,
                                        const std::string& domain) {
    return "<events><event type=\"AddBuddyApplication\"><application uri=\"" +
           user_uri(from_uid, domain) + "\" desc=\"" + xml_text(desc) +
           "\" type=\"1\" /></event></events>";
}

std::string update_buddy_event(const std::string& buddy_uid, int relation_status,
                               const std::string& domain) {
    return "<events><event type=\"UpdateBuddy\"><contacts><buddies><buddy uri=\"" +
           user_uri(buddy_uid, domain) + "\" relation-status=\"" + std::to_string(relation_status) +
           "\" /></buddies></contacts></event></events>";
}

std::string settings_reply(const LiveProfile& profile) {
    return "<results><personal nickname=\"" + xml_text(profile.nickname) + "\" impresa=\"" +
           xml_text(profile.impresa) + "\" /><presence><extended type=\"sms\">" +
           sms_days_text(profile.refuse_sms_days) + "</extended></presence></results>";
}
