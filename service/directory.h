// The people and groups pellio-service knows: built-in demo data, a JSON
// data file, or a generated large account for load tests. While the service
// runs, only the SIP-C thread changes a person's contact data (lists,
// buddies, blacklist) through `person_for_update`; presence and profiles
// live in the hub. The HTTP threads read numbers and passwords only.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct BuddyListEntry {
    int id = 0;
    std::string name;
    bool operator==(const BuddyListEntry&) const = default;
};

struct BuddyEntry {
    std::string uid;
    std::string local_name;
    std::string lists; // buddy-list ids, as the client stores them ("1;2")
    int relation_status = 1;
    bool operator==(const BuddyEntry&) const = default;
};

struct MobileBuddyEntry {
    std::string mobile_no;
    std::string local_name;
    std::string lists;
    bool operator==(const MobileBuddyEntry&) const = default;
};

// Profile attributes a person may have beyond the basics, each with what a
// profile says when the person has none (nothing when `fallback` is null).
struct ProfileDetail {
    const char* name;
    const char* fallback;
};
inline constexpr ProfileDetail kProfileDetails[] = {{"gender", "0"},
                                                    {"province", ""},
                                                    {"city", "0"},
                                                    {"birth-date", nullptr},
                                                    {"birthday-valid", nullptr},
                                                    {"lunar-animal", nullptr},
                                                    {"horoscope", nullptr},
                                                    {"blood-type", nullptr}};

struct Person {
    std::string uid;       // nine-digit service number
    std::string mobile_no; // eleven digits
    std::string password;
    std::string nickname;
    std::string name;
    std::string impresa;
    // Further profile attributes by their wire names (see kProfileDetails).
    std::map<std::string, std::string> details;
    int refuse_sms_days = 0;
    int score = 0;
    bool bot = false; // always online
    std::vector<BuddyListEntry> buddy_lists;
    std::vector<BuddyEntry> buddies;
    std::vector<MobileBuddyEntry> mobile_buddies;
    std::vector<std::string> blacklist; // uids
    std::vector<int> groups;
};

struct GroupMemberEntry {
    std::string uid;
    std::string nickname;
    int identity = 3; // 1 owner, 2 manager, 3 member
};

struct Group {
    int id = 0;
    std::string name;
    std::string introduce;
    std::string bulletin;
    std::vector<GroupMemberEntry> members;
};

class Directory {
public:
    // A few people who know each other, two buddy lists, a group and a bot.
    static Directory demo();
    // Reads a data file; false with a reason in *error when it is unusable.
    static bool load_json(const std::string& path, Directory* out, std::string* error);
    // The same from a text: {"people": [...], "groups": [...]}.
    static bool from_json(const std::string& text, Directory* out, std::string* error);
    // One person or group as an element of those arrays.
    static std::string person_json(const Person& person);
    // The same without the parts that grow (lists, contacts, blacklist).
    static std::string own_fields_json(const Person& person);
    static std::string group_json(const Group& group);
    // One user (the first demo account) with `contacts` buddies and
    // `groups` groups, for load tests.
    // The first demo user with that many more contacts, spread over `lists`
    // buddy lists, and that many group chats.
    static Directory generate(int contacts, int groups, int lists = 2);
    std::string to_json() const;

    const Person* find(const std::string& uid) const;
    // For a contact command of the SIP-C thread; call relation_changed()
    // for a contact added, removed or given another relation status.
    Person* person_for_update(const std::string& uid);
    void relation_changed(const std::string& owner, const std::string& contact);
    // Everyone's relations read again (after a load).
    void relations_changed();
    const Person* find_by_mobile(const std::string& mobile_no) const;
    const Group* group(int id) const;
    // Whether `viewer` may see `owner`'s profile (nickname, name, mobile
    // number, personal message): `owner` is the viewer, a bot (a public
    // account), or holds the viewer as a contact with an accepted relation.
    // Everyone else sees presence at most.
    bool shares_profile_with(const std::string& owner, const std::string& viewer) const;
    // Whether `owner` put `other` on the blacklist.
    bool blocks(const std::string& owner, const std::string& other) const;
    // Whether `viewer` may learn `owner`'s presence: the profile rule, and
    // never someone the owner blocked.
    bool shows_presence_to(const std::string& owner, const std::string& viewer) const {
        return shares_profile_with(owner, viewer) && (owner == viewer || !blocks(owner, viewer));
    }
    const std::vector<Person>& people() const { return people_; }
    const std::vector<Group>& groups() const { return groups_; }
    // The parts of a person that can grow, each kept aside only when a
    // change may touch it: a list of 20,000 is not copied for a nickname.
    enum Collection : unsigned {
        kBuddyLists = 1,
        kBuddies = 2,
        kMobileBuddies = 4,
        kBlacklist = 8
    };
    // A person whose profile and these `parts` are about to change (call it
    // before changing), to be written to the store before the change is
    // answered. Until then the person as it was is kept, so that a change
    // the store could not keep is undone whole.
    void mark_changed(const std::string& uid, unsigned parts = 0);
    const std::set<std::string>& changed() const { return changed_; }
    // The change was written: it stays.
    void commit_changes();
    // The change could not be written: everyone marked is as before it.
    void roll_back_changes();

    // What the SIP-C thread may change of a person (never the number or the
    // password, which the HTTP threads read); of the parts, those in `parts`.
    struct ContactData {
        unsigned parts = 0;
        std::string nickname;
        std::string impresa;
        int refuse_sms_days = 0;
        std::vector<BuddyListEntry> buddy_lists;
        std::vector<BuddyEntry> buddies;
        std::vector<MobileBuddyEntry> mobile_buddies;
        std::vector<std::string> blacklist;
    };
    // A changed person as it was before the change (null when not changed).
    const ContactData* before_change(const std::string& uid) const;

private:
    void index();
    // One person's relations read again.
    void relations_of_changed(const std::string& owner);

    std::vector<Person> people_;
    std::vector<Group> groups_;
    std::map<std::string, size_t> by_uid_;
    std::map<std::string, size_t> by_mobile_;
    std::map<int, size_t> by_group_;
    std::set<std::pair<std::string, std::string>> accepted_; // (owner, contact)
    std::set<std::string> changed_;
    std::map<std::string, ContactData> originals_; // the people in changed_, as they were
};
