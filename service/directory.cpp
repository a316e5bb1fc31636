#include "directory.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

using nlohmann::json;

namespace {

// Demo data for trying the client on one machine; these are not secrets.
Person demo_person(const char* uid, const char* mobile, const char* password, const char* nickname,
                   const char* name, const char* impresa) {
    Person person;
    person.uid = uid;
    person.mobile_no = mobile;
    person.password = password;
    person.nickname = nickname;
    person.name = name;
    person.impresa = impresa;
    person.score = 120;
    person.buddy_lists = {{1, "Friends"}, {2, "Work"}};
    return person;
}

// A key that is absent and one that holds null both give the fallback. A value of the wrong type
// makes get() throw, which from_json() turns into its error text.
template <typename T> T value_or(const json& object, const char* key, T fallback) {
    const auto found = object.find(key);
    return found != object.end() && !found->is_null() ? found->get<T>() : fallback;
}

bool known_detail(const std::string& name) {
    return std::any_of(std::begin(kProfileDetails), std::end(kProfileDetails),
                       [&name](const ProfileDetail& detail) { return name == detail.name; });
}

} // namespace

Directory Directory::demo() {
    Directory directory;
    Person li = demo_person("100000001", "13900000001", "demo-password-1", "Li Lei", "Li Lei",
                            "Hello from Pellio");
    li.buddies = {
        {"100000002", "Meimei", "1", 1}, {"100000003", "", "2", 1}, {"100000010", "", "1", 1}};
    li.mobile_buddies = {{"13900000099", "Mum", "1"}};
    li.groups = {4001};
    li.details = {{"gender", "1"}, {"province", "sh"}, {"city", "21"}, {"horoscope", "5"}};
    Person han =
        demo_person("100000002", "13900000002", "demo-password-2", "Han Meimei", "Han Meimei", "");
    han.buddies = {{"100000001", "Lei", "1", 1}, {"100000010", "", "1", 1}};
    han.groups = {4001};
    han.details = {{"gender", "2"},         {"province", "bj"},
                   {"city", "10"},          {"birth-date", "1990-05-20"},
                   {"birthday-valid", "1"}, {"lunar-animal", "7"},
                   {"horoscope", "2"},      {"blood-type", "1"}};
    Person jim = demo_person("100000003", "13900000003", "demo-password-3", "Jim Green",
                             "Jim Green", "Busy coding");
    jim.buddies = {{"100000001", "", "2", 1}};
    jim.groups = {4001};
    // A birth date he keeps to himself.
    jim.details = {{"gender", "1"}, {"birth-date", "1985-03-03"}, {"birthday-valid", "0"}};
    Person bot = demo_person("100000010", "13900000010", "", "Pellio Bot", "Pellio Bot",
                             "Always here; say hello");
    bot.bot = true;
    directory.people_ = {li, han, jim, bot};
    directory.groups_ = {{4001,
                          "Pellio Fans",
                          "Everyone who tries the client",
                          "Welcome!",
                          {{"100000001", "Li Lei", 1},
                           {"100000002", "Han Meimei", 3},
                           {"100000003", "Jim Green", 3}}}};
    directory.index();
    return directory;
}

Directory Directory::generate(int contacts, int groups, int lists) {
    Directory directory = demo();
    const size_t first_generated = directory.people_.size();
    directory.people_.reserve(first_generated + static_cast<size_t>(contacts));
    Person& owner = directory.people_.front(); // stays put: room was reserved
    for (int list = static_cast<int>(owner.buddy_lists.size()) + 1; list <= lists; ++list) {
        owner.buddy_lists.push_back({list, "List " + std::to_string(list)});
    }
    for (int i = 0; i < contacts; ++i) {
        Person contact;
        contact.uid = std::to_string(200000000 + i);
        contact.mobile_no = std::to_string(13600000000LL + i);
        contact.nickname = "Contact " + std::to_string(i);
        contact.impresa = "Generated for load tests";
        contact.buddy_lists = {{1, "Friends"}};
        contact.buddies = {{owner.uid, "", "1", 1}};
        // Deals the contacts out in turn: with lists = 3, contacts 0, 1, 2 and 3 go to lists 1, 2,
        // 3 and 1. The max() keeps the remainder from dividing by zero.
        owner.buddies.push_back({contact.uid, "", std::to_string(1 + i % std::max(lists, 1)), 1});
        directory.people_.push_back(std::move(contact));
    }
    for (int g = 0; g < groups; ++g) {
        Group group{5000 + g, "Group " + std::to_string(g), "Generated", "", {}};
        group.members.push_back({owner.uid, owner.nickname, 1});
        // Each group takes the next 20 contacts and wraps round at the end: with 50 contacts,
        // group 2 starts at contact 40 and its picks 10 to 19 are contacts 0 to 9. The bound m <
        // contacts keeps a contact from entering one group twice and, with no contacts, avoids a
        // remainder by zero.
        for (int m = 0; m < 20 && m < contacts; ++m) {
            const Person& member =
                directory.people_[first_generated + static_cast<size_t>((g * 20 + m) % contacts)];
            group.members.push_back({member.uid, member.nickname, 3});
        }
        owner.groups.push_back(group.id);
        directory.groups_.push_back(std::move(group));
    }
    directory.index();
    return directory;
}

bool Directory::load_json(const std::string& path, Directory* out, std::string* error) {
    std::ifstream file(path);
    if (!file) {
        *error = "cannot open " + path;
        return false;
    }
    std::stringstream text;
    text << file.rdbuf();
    if (!from_json(text.str(), out, error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

// Everything is read into a local directory and moved to *out only after the last entry has
// passed, so a failure leaves *out as it was. Malformed JSON, a missing "people", uid or id, and a
// value of the wrong type arrive as exceptions and come back as false with the message in *error.
bool Directory::from_json(const std::string& text, Directory* out, std::string* error) {
    Directory directory;
    try {
        const json data = json::parse(text);
        for (const json& p : data.at("people")) {
            Person person;
            person.uid = p.at("uid").get<std::string>();
            person.mobile_no = value_or<std::string>(p, "mobile-no", "");
            person.password = value_or<std::string>(p, "password", "");
            person.nickname = value_or<std::string>(p, "nickname", "");
            person.name = value_or<std::string>(p, "name", "");
            person.impresa = value_or<std::string>(p, "impresa", "");
            // Kept in a variable because items() only refers to the object it walks; a temporary
            // could be gone before the loop ran.
            const json details = value_or<json>(p, "details", json::object());
            for (const auto& [name, value] : details.items()) {
                // Refused instead of skipped: profile_details() looks up only the names in
                // kProfileDetails, so another one would be stored but never appear in a profile.
                if (!known_detail(name)) {
                    throw std::runtime_error("unknown profile detail \"" + name + "\"");
                }
                person.details[name] = value.get<std::string>();
            }
            person.refuse_sms_days = value_or<int>(p, "refuse-sms-days", 0);
            person.score = value_or<int>(p, "score", 0);
            person.bot = value_or<bool>(p, "bot", false);
            for (const json& l : value_or<json>(p, "buddy-lists", json::array())) {
                person.buddy_lists.push_back(
                    {l.at("id").get<int>(), value_or<std::string>(l, "name", "")});
            }
            for (const json& b : value_or<json>(p, "buddies", json::array())) {
                person.buddies.push_back({b.at("uid").get<std::string>(),
                                          value_or<std::string>(b, "local-name", ""),
                                          value_or<std::string>(b, "buddy-lists", ""),
                                          value_or<int>(b, "relation-status", 1)});
            }
            for (const json& m : value_or<json>(p, "mobile-buddies", json::array())) {
                person.mobile_buddies.push_back({m.at("mobile-no").get<std::string>(),
                                                 value_or<std::string>(m, "local-name", ""),
                                                 value_or<std::string>(m, "buddy-lists", "")});
            }
            person.blacklist =
                value_or<std::vector<std::string>>(p, "blacklist", std::vector<std::string>{});
            person.groups = value_or<std::vector<int>>(p, "groups", std::vector<int>{});
            directory.people_.push_back(std::move(person));
        }
        for (const json& g : value_or<json>(data, "groups", json::array())) {
            Group group;
            group.id = g.at("id").get<int>();
            group.name = value_or<std::string>(g, "name", "");
            group.introduce = value_or<std::string>(g, "introduce", "");
            group.bulletin = value_or<std::string>(g, "bulletin", "");
            for (const json& m : value_or<json>(g, "members", json::array())) {
                group.members.push_back({m.at("uid").get<std::string>(),
                                         value_or<std::string>(m, "nickname", ""),
                                         value_or<int>(m, "identity", 3)});
            }
            directory.groups_.push_back(std::move(group));
        }
    } catch (const std::exception& problem) {
        *error = problem.what();
        return false;
    }
    // The maps hold positions, not pointers, so they stay right when the directory is moved or
    // copied.
    directory.index();
    *out = std::move(directory);
    return true;
}

namespace {

json own_object(const Person& p) {
    return {{"uid", p.uid},           {"mobile-no", p.mobile_no},
            {"password", p.password}, {"nickname", p.nickname},
            {"name", p.name},         {"impresa", p.impresa},
            {"details", p.details},   {"refuse-sms-days", p.refuse_sms_days},
            {"score", p.score},       {"bot", p.bot},
            {"groups", p.groups}};
}

json person_object(const Person& p) {
    json lists = json::array();
    for (const auto& l : p.buddy_lists) {
        lists.push_back({{"id", l.id}, {"name", l.name}});
    }
    json buddies = json::array();
    for (const auto& b : p.buddies) {
        buddies.push_back({{"uid", b.uid},
                           {"local-name", b.local_name},
                           {"buddy-lists", b.lists},
                           {"relation-status", b.relation_status}});
    }
    json mobiles = json::array();
    for (const auto& m : p.mobile_buddies) {
        mobiles.push_back(
            {{"mobile-no", m.mobile_no}, {"local-name", m.local_name}, {"buddy-lists", m.lists}});
    }
    json person = own_object(p);
    person["buddy-lists"] = lists;
    person["buddies"] = buddies;
    person["mobile-buddies"] = mobiles;
    person["blacklist"] = p.blacklist;
    return person;
}

json group_object(const Group& g) {
    json members = json::array();
    for (const auto& m : g.members) {
        members.push_back({{"uid", m.uid}, {"nickname", m.nickname}, {"identity", m.identity}});
    }
    return {{"id", g.id},
            {"name", g.name},
            {"introduce", g.introduce},
            {"bulletin", g.bulletin},
            {"members", members}};
}

// Gives one line without indentation. Bytes that are not valid UTF-8 become the replacement
// character, where the default handler would throw.
std::string dump(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace

std::string Directory::person_json(const Person& person) {
    return dump(person_object(person));
}

std::string Directory::own_fields_json(const Person& person) {
    return dump(own_object(person));
}

std::string Directory::group_json(const Group& group) {
    return dump(group_object(group));
}

std::string Directory::to_json() const {
    json people = json::array();
    for (const Person& p : people_) {
        people.push_back(person_object(p));
    }
    json groups = json::array();
    for (const Group& g : groups_) {
        groups.push_back(group_object(g));
    }
    return json{{"people", people}, {"groups", groups}}.dump(1);
}

// Must run after people_ or groups_ is filled or reordered, because the maps store positions. When
// a uid, number or group id occurs twice, the later entry wins in the map, though both stay in the
// vector.
void Directory::index() {
    by_uid_.clear();
    by_mobile_.clear();
    by_group_.clear();
    for (size_t i = 0; i < people_.size(); ++i) {
        by_uid_[people_[i].uid] = i;
        // People without a number are left out; otherwise they would share one entry, and a lookup
        // of an empty number would find the last of them.
        if (!people_[i].mobile_no.empty()) {
            by_mobile_[people_[i].mobile_no] = i;
        }
    }
    for (size_t i = 0; i < groups_.size(); ++i) {
        by_group_[groups_[i].id] = i;
    }
    relations_changed();
}

const Person* Directory::find(const std::string& uid) const {
    const auto found = by_uid_.find(uid);
    return found != by_uid_.end() ? &people_[found->second] : nullptr;
}

// Records nothing itself: mark_changed() has to come first, or a rollback cannot restore the
// person. The pointer leads into people_ and lasts only while that vector keeps its storage.
Person* Directory::person_for_update(const std::string& uid) {
    const auto found = by_uid_.find(uid);
    return found != by_uid_.end() ? &people_[found->second] : nullptr;
}

namespace {

// A part of a person into `kept`, once, when `wanted` names it.
template <typename Entry>
void keep_part(unsigned wanted, unsigned part, unsigned* kept_parts,
               const std::vector<Entry>& entries, std::vector<Entry>* kept) {
    if ((wanted & part) != 0 && (*kept_parts & part) == 0) {
        *kept = entries;
        *kept_parts |= part;
    }
}

template <typename Entry>
void restore_part(unsigned kept_parts, unsigned part, std::vector<Entry>* kept,
                  std::vector<Entry>* entries) {
    if ((kept_parts & part) != 0) {
        *entries = std::move(*kept);
    }
}

} // namespace

void Directory::mark_changed(const std::string& uid, unsigned parts) {
    const auto found = by_uid_.find(uid);
    if (found == by_uid_.end()) {
        return;
    }
    const Person& p = people_[found->second];
    if (changed_.insert(uid).second) {
        originals_.emplace(
            uid, ContactData{0, p.nickname, p.impresa, p.refuse_sms_days, {}, {}, {}, {}});
    }
    ContactData& before = originals_.at(uid);
    keep_part(parts, kBuddyLists, &before.parts, p.buddy_lists, &before.buddy_lists);
    keep_part(parts, kBuddies, &before.parts, p.buddies, &before.buddies);
    keep_part(parts, kMobileBuddies, &before.parts, p.mobile_buddies, &before.mobile_buddies);
    keep_part(parts, kBlacklist, &before.parts, p.blacklist, &before.blacklist);
}

const Directory::ContactData* Directory::before_change(const std::string& uid) const {
    const auto found = originals_.find(uid);
    return found != originals_.end() ? &found->second : nullptr;
}

// Both are cleared together. A uid left in changed_ would make the next mark_changed() skip its
// copy, and a rollback would then miss that person.
void Directory::commit_changes() {
    changed_.clear();
    originals_.clear();
}

void Directory::roll_back_changes() {
    for (auto& [uid, before] : originals_) {
        Person& person = people_[by_uid_.at(uid)];
        person.nickname = std::move(before.nickname);
        person.impresa = std::move(before.impresa);
        person.refuse_sms_days = before.refuse_sms_days;
        restore_part(before.parts, kBuddyLists, &before.buddy_lists, &person.buddy_lists);
        restore_part(before.parts, kBuddies, &before.buddies, &person.buddies);
        restore_part(before.parts, kMobileBuddies, &before.mobile_buddies, &person.mobile_buddies);
        restore_part(before.parts, kBlacklist, &before.blacklist, &person.blacklist);
    }
    for (const auto& [uid, before] : originals_) {
        if ((before.parts & kBuddies) != 0) {
            relations_of_changed(uid);
        }
    }
    commit_changes();
}

// Rebuilds the whole set from each person's buddies, taking only entries with relation_status 1.
// Until it runs after an edit, shares_profile_with() still answers from the old relations.
void Directory::relations_changed() {
    accepted_.clear();
    for (const Person& person : people_) {
        for (const BuddyEntry& buddy : person.buddies) {
            if (buddy.relation_status == 1) {
                accepted_.emplace(person.uid, buddy.uid);
            }
        }
    }
}

void Directory::relation_changed(const std::string& owner, const std::string& contact) {
    const Person* person = find(owner);
    const bool accepted =
        person != nullptr &&
        std::any_of(person->buddies.begin(), person->buddies.end(), [&](const BuddyEntry& b) {
            return b.uid == contact && b.relation_status == 1;
        });
    if (accepted) {
        accepted_.emplace(owner, contact);
    } else {
        accepted_.erase({owner, contact});
    }
}

void Directory::relations_of_changed(const std::string& owner) {
    auto at = accepted_.lower_bound({owner, std::string()});
    while (at != accepted_.end() && at->first == owner) {
        at = accepted_.erase(at);
    }
    if (const Person* person = find(owner)) {
        for (const BuddyEntry& buddy : person->buddies) {
            if (buddy.relation_status == 1) {
                accepted_.emplace(owner, buddy.uid);
            }
        }
    }
}

const Person* Directory::find_by_mobile(const std::string& mobile_no) const {
    const auto found = by_mobile_.find(mobile_no);
    return found != by_mobile_.end() ? &people_[found->second] : nullptr;
}

const Group* Directory::group(int id) const {
    const auto found = by_group_.find(id);
    return found != by_group_.end() ? &groups_[found->second] : nullptr;
}

// The pair is looked up from the owner's side: a viewer who added the owner gains nothing until
// the owner holds the viewer with status 1. The test for the same uid comes before the lookup, so
// it passes even for an unknown one; any other unknown owner shares nothing.
bool Directory::shares_profile_with(const std::string& owner, const std::string& viewer) const {
    if (owner == viewer) {
        return true;
    }
    const Person* person = find(owner);
    return person != nullptr && (person->bot || accepted_.count({owner, viewer}) > 0);
}

// An unknown owner blocks nobody. shows_presence_to() asks this after the profile rule, so a block
// hides presence even from an accepted contact.
bool Directory::blocks(const std::string& owner, const std::string& other) const {
    const Person* person = find(owner);
    return person != nullptr && std::find(person->blacklist.begin(), person->blacklist.end(),
                                          other) != person->blacklist.end();
}
