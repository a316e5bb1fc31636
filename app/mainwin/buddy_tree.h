// The contact tree (control 1011): the buddy lists with their contacts, the
// ungrouped node and the group chats. Built once from the client layer's list with
// one sort per list; afterwards each change refreshes one item, and the
// lists it touched are sorted once per frame (`flush`). Every item carries
// its record; an index by id finds contact and group-chat items at once.
// Cached names come from the store's worker and are applied when they
// arrive. GUI thread only.
#pragma once

#include "platform/gui_mailbox.h"

#include <QIcon>
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>

class QTreeWidget;
class QTreeWidgetItem;

namespace client {
class Contacts;
class HistoryStore;
struct BuddyListValue;
struct ContactValue;
} // namespace client

// A buddy list, or the ungrouped node (id 0).
struct GroupItem {
    QString name;
    int32_t id;
    int online;
};

struct BuddyItem {
    QString show_name; // without the item text's four blanks
    int32_t id;
    int display_state;
    int refreshed; // 1 when the contact's information is known
};

struct QunItem {
    QString show_name;
    int32_t id;
};

// The group-chat node carries no record.
using TreeRecord = std::variant<std::monostate, GroupItem, BuddyItem, QunItem>;

class CBuddyTree {
public:
    static constexpr int kControlId = 1011;

    // `tree` is the window's; `contacts` the client layer's list and commands;
    // `store` (may be null) keeps the cached names.
    CBuddyTree(QTreeWidget* tree, client::Contacts& contacts, client::HistoryStore* store);
    ~CBuddyTree();
    CBuddyTree(const CBuddyTree&) = delete;
    CBuddyTree& operator=(const CBuddyTree&) = delete;

    QTreeWidget* tree() const { return tree_; }
    // Told of an item just before it goes (whoever keeps items lets go of it).
    void on_removing(std::function<void(QTreeWidgetItem*)> removing) {
        removing_ = std::move(removing);
    }

    // Fills the tree from the client layer's contact list (the own entry is never shown).
    void build_all();
    bool built() const { return built_; }

    // Each reads the contact list as it is now.
    void add_contact(int32_t id);
    // Refreshes the contact's item, or adds it when it has none.
    void update_contact(int32_t id);
    void remove_contact(int32_t id);
    // The list has already moved it.
    void move_contact(int32_t id);
    void add_list(int32_t id);
    void rename_list(int32_t id);
    // A list goes once its contacts have moved out.
    void remove_list(int32_t id);
    // A group chat's item, made (with the group-chat node) when missing.
    void add_qun(int32_t id);

    QTreeWidgetItem* find_contact_item(int32_t id) const;
    QTreeWidgetItem* find_qun_item(int32_t id) const;
    QTreeWidgetItem* qun_node() const;
    QTreeWidgetItem* ungrouped_node() const;

    static const TreeRecord& record(const QTreeWidgetItem* item);
    // The id of a contact or group chat item; 0 for the others.
    static int32_t record_id(const QTreeWidgetItem* item);

    // The normal image: a contact's from its display state, 16 for the rest.
    void set_contact_image(QTreeWidgetItem* item);
    void set_image(QTreeWidgetItem* item, int image);
    int image_of(const QTreeWidgetItem* item) const;
    const QIcon& image(int index) const { return images_.at(static_cast<size_t>(index)); }

    // While the connection is lost nobody's presence is known: every contact
    // shows offline and no list counts anyone online, until it is back.
    void set_connected(bool connected);

    // The information refresh: contacts shown by their number first.
    QTreeWidgetItem* next_contact_to_refresh();
    void mark_refreshed(QTreeWidgetItem* item);
    void clear_refreshed();

    // Sorts the lists that changed since the last call, each once.
    void flush();

private:
    class Item;
    struct CachedNames {
        std::u16string local_name, nickname, impresa;
        bool operator==(const CachedNames&) const = default;
    };

    Item* make_list(const client::BuddyListValue& list);
    Item* make_contact(const client::ContactValue& contact, Item* group);
    // The state the tree shows for the contact: its own, or offline while disconnected.
    int shown_state(const client::ContactValue& contact) const;
    Item* group_for(const client::ContactValue& contact);
    Item* ungrouped();
    void count_into(Item* group, const BuddyItem& buddy, int sign);
    void show_group(Item* group);
    void sort_group(Item* group);
    void load_cached_names(std::vector<int32_t> ids);
    void apply_cached_names(int32_t id, const CachedNames& names);
    void store_names(const client::ContactValue& contact);
    template <typename Visit> void for_each_contact(Visit&& visit);

    QTreeWidget* tree_;
    client::Contacts& contacts_list_;
    client::HistoryStore* store_;
    std::function<void(QTreeWidgetItem*)> removing_;
    std::array<QIcon, 18> images_;
    int32_t own_id_ = 0;
    bool built_ = false;
    bool connected_ = true;
    Item* ungrouped_ = nullptr;
    Item* qun_node_ = nullptr;
    std::unordered_map<int32_t, Item*> lists_;
    std::unordered_map<int32_t, Item*> contacts_;
    std::unordered_map<int32_t, Item*> quns_;
    std::unordered_set<Item*> unsorted_;
    // What the store holds for each contact, so only news is written.
    std::unordered_map<int32_t, CachedNames> stored_names_;
    // What the store answers comes back through here; dropped once the tree goes.
    QObject answers_;
    GuiMailbox mailbox_{&answers_};
};
