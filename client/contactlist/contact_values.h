// The contact list as values: what a front end draws or prints, copied out
// of the core's records. Texts are UTF-8 as the service sent them (outside
// text: a front end escapes and isolates it where it shows it).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace client {

// A user's profile (a contact's, or the user's own).
struct Profile {
    std::string nickname;
    std::string impresa;
    int gender = 0;
    std::string nation;
    std::string province;
    int city = 0;
    std::string mobile_no;
    std::string name;
    std::string birth_date;
    bool birthday_valid = false;
    int lunar_animal = 0;
    int horoscope = 0;
    int blood_type = 0;
    int refuse_sms_day = 0;
};

struct BuddyListValue {
    int32_t id = 0;
    std::string name;
};

struct ContactValue {
    int32_t id = 0;
    std::string uri;
    std::string number;       // the service or mobile number it stands for
    std::string local_name;   // the user's own name for it; may be empty
    std::string show_name;    // local name, else nickname, else number
    std::string tree_name;    // the show name with the impresa, as the tree lists it
    int presence = 0;         // the core's presence code (66-78)
    bool by_handset = false;  // signed in from a mobile client
    bool service_user = true; // false for a mobile-only contact
    bool online = false;      // online in any way
    bool blocked = false;
    int32_t list = 0; // its buddy list; 0 when it is in none (the ungrouped node)
    int refuse_sms_days = 0;
    std::shared_ptr<const Profile> profile; // null until the service sent one

    // The presence the tree shows: the core's, plus 32 from a mobile client.
    int display_state() const;
};

struct GroupMemberValue {
    int32_t id = 0;
    std::string uri;
    std::string nickname;
    int identity = 0;
};

struct GroupChatValue {
    int32_t id = 0;
    std::string uri;
    std::string show_name; // its name, else its number
    std::vector<GroupMemberValue> members;
};

// The signed-in user.
struct OwnUser {
    int32_t id = 0;
    std::string uid;       // the service number
    std::string show_name; // nickname, else name, else number
    int presence = 0;
    std::shared_ptr<const Profile> profile; // null until the service sent it
};

struct ScheduledSmsValue {
    int32_t id = 0;
    std::string send_time;
    std::string message;
    std::string receivers; // "name:name:"
};

} // namespace client
