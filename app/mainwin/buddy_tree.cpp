/*
 * Mirrors the client layer's contact list in a tree widget, and keeps up with it one change at a
 * time. build_all reads one snapshot and hands finished, sorted roots to the view; later changes
 * come in by id, read the list again and touch one item. A list's online count is kept by adding
 * and subtracting states, so a contact's old state has to be taken out before its record changes.
 * Changed lists wait in unsorted_ until flush. Cached names make a round trip: from the store's
 * worker to the client layer, and from there back as an ordinary contact change.
 */
#include "mainwin/buddy_tree.h"

#include "contactlist/contact_commands.h"
#include "contactlist/presence_rules.h"
#include "platform/icons.h"
#include "platform/palette_colours.h"
#include "store/history_store.h"
#include "util/client_log.h"
#include "widgets/contact_display.h"
#include "widgets/outside_text.h"
#include "widgets/presence_words.h"

#include <QCoreApplication>
#include <QTreeWidget>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

QString text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

QString show_name(const client::ContactValue& contact) {
    return text(contact.tree_name);
}

// The two root nodes the client names itself; asked for each time, so that
// they come in the interface's language.
QString ungrouped_name() {
    return QCoreApplication::translate("CBuddyTree", "未分组");
}

QString qun_node_name() {
    return QCoreApplication::translate("CBuddyTree", "Pellio群");
}

// A contact's text, shown and spoken (the image of its presence says
// nothing to a screen reader).
void show_contact(QTreeWidgetItem* item, const BuddyItem& buddy) {
    // The marks go into the shown text, while the record keeps the name as given. Sorting and the
    // comparison with the id in next_contact_to_refresh therefore work on the bare name.
    const QString name = outside_text::shown(buddy.show_name);
    item->setText(0, contact_display::contact_text(name));
    item->setData(0, Qt::AccessibleTextRole, presence_words::contact(name, buddy.display_state));
}

} // namespace

// An item that owns its record. The casts from QTreeWidgetItem in this class are unchecked, so
// whatever is put into the tree has to be an Item.
class CBuddyTree::Item : public QTreeWidgetItem {
public:
    explicit Item(TreeRecord value) : record(std::move(value)) { keep_order(); }
    TreeRecord record;

    // After a contact's record changed: its place, worked out once, so that
    // sorting a list compares numbers and prepared names only.
    void keep_order() {
        // The key is a copy of state and name, not a view of them: a change to either leaves the
        // old place in force until this runs again. Lists and group chats have no key and compare
        // by text.
        if (const auto* buddy = std::get_if<BuddyItem>(&record)) {
            key_ = contact_display::sort_key(buddy->display_state, buddy->show_name);
        }
    }

    // The order within a list: contacts by weight and name (without regard
    // to case), anything else by text.
    bool operator<(const QTreeWidgetItem& other) const override {
        const auto& them = static_cast<const Item&>(other);
        // Both sides must be contacts for the keys to mean anything; if one is not, its key_ was
        // never worked out, so the pair falls back to text.
        if (!std::holds_alternative<BuddyItem>(record) ||
            !std::holds_alternative<BuddyItem>(them.record)) {
            return text_before(this, &them);
        }
        return key_ < them.key_;
    }

    // The root sorts by text, without regard to case: by the names as
    // given, not by the marks that the shown text puts around them.
    static bool text_before(const Item* a, const Item* b) {
        return QString::compare(a->sort_text(), b->sort_text(), Qt::CaseInsensitive) < 0;
    }

private:
    QString sort_text() const {
        if (const auto* list = std::get_if<GroupItem>(&record)) {
            return list->name;
        }
        if (const auto* qun = std::get_if<QunItem>(&record)) {
            return qun->show_name;
        }
        // The group-chat node has no record to take a name from, so its own label, which carries
        // no marks, is what it sorts by.
        return text(0);
    }

    contact_display::SortKey key_;
};

CBuddyTree::CBuddyTree(QTreeWidget* tree, client::Contacts& contacts, client::HistoryStore* store)
    : tree_(tree), contacts_list_(contacts), store_(store) {
    tree_->setObjectName(QString::number(kControlId));
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(true);
    tree_->setItemsExpandable(true);
    tree_->setUniformRowHeights(true);
    tree_->setIconSize(QSize(20, 20));
    palette_colours::follow(tree_, [](QPalette& own, const QPalette& around) {
        const palette_colours::Panel selected = palette_colours::selection(around);
        own.setColor(QPalette::Highlight, selected.fill);
        own.setColor(QPalette::HighlightedText, selected.text);
    });
    // Drawn from SVG at every density a screen may ask for.
    for (int i = 0; i < contact_display::kImageCount; ++i) {
        QIcon icon;
        for (const qreal ratio : {1.0, 1.5, 2.0, 3.0}) {
            icon.addPixmap(svg_pixmap(QStringLiteral("states/%1").arg(i), QSize(20, 20), ratio));
        }
        images_[static_cast<size_t>(i)] = icon;
    }
}

CBuddyTree::~CBuddyTree() = default; // the items are the tree's

const TreeRecord& CBuddyTree::record(const QTreeWidgetItem* item) {
    // One shared empty record stands in for a null item, so the reference returned is valid either
    // way and callers can test it with get_if without a null check.
    static const TreeRecord none;
    return item != nullptr ? static_cast<const Item*>(item)->record : none;
}

int32_t CBuddyTree::record_id(const QTreeWidgetItem* item) {
    const TreeRecord& value = record(item);
    if (const auto* buddy = std::get_if<BuddyItem>(&value)) {
        return buddy->id;
    }
    if (const auto* qun = std::get_if<QunItem>(&value)) {
        return qun->id;
    }
    return 0;
}

void CBuddyTree::build_all() {
    if (built_) {
        return;
    }
    // The snapshot is one consistent state to build from: own id, lists, contacts and group chats
    // are read from it, not asked for one by one.
    const client::ContactListModel::Snapshot snapshot = contacts_list_.list().snapshot();
    own_id_ = snapshot.own.id;
    // Built away from the view and handed over at once, each list sorted once.
    QList<QTreeWidgetItem*> roots;
    // The lists come before the contacts because group_for looks in lists_; a contact placed
    // earlier would end up under the ungrouped node.
    for (const client::BuddyListValue& list : snapshot.lists) {
        if (lists_.count(list.id) == 0) {
            roots.append(make_list(list));
        }
    }
    std::stable_sort(roots.begin(), roots.end(), [](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        return Item::text_before(static_cast<Item*>(a), static_cast<Item*>(b));
    });

    std::unordered_map<Item*, QList<QTreeWidgetItem*>> members;
    std::vector<int32_t> ids;
    for (const client::ContactListModel::ContactRef& contact : snapshot.contacts) {
        if (contact->id == own_id_ || contacts_.count(contact->id) != 0) {
            continue;
        }
        Item* group = group_for(*contact); // the ungrouped node is not in the view yet
        // Made without a parent and collected by group, so that the children can be sorted as a
        // plain list and added in one go.
        Item* item = make_contact(*contact, nullptr);
        members[group].append(item);
        count_into(group, std::get<BuddyItem>(item->record), +1);
        ids.push_back(contact->id);
    }
    // The map's order does not matter, since each group is sorted and filled by itself. show_group
    // has to follow addChildren because it takes the total from childCount.
    for (auto& [group, items] : members) {
        std::stable_sort(
            items.begin(), items.end(),
            [](const QTreeWidgetItem* a, const QTreeWidgetItem* b) { return *a < *b; });
        group->addChildren(items);
        show_group(group);
    }
    if (ungrouped_ != nullptr) {
        roots.append(ungrouped_); // at the end, unsorted
    }
    tree_->addTopLevelItems(roots);
    // Set only after the roots are in the view: until then ungrouped() leaves its node out of the
    // tree, and adding it there as well as through roots would be twice.
    built_ = true;

    for (const client::ContactListModel::GroupRef& group : snapshot.groups) {
        add_qun(group->id);
    }
    flush();
    load_cached_names(std::move(ids));
}

// Made when the first contact needs it. After the build it goes straight into the view; during the
// build it is left for build_all to append.
CBuddyTree::Item* CBuddyTree::ungrouped() {
    if (ungrouped_ == nullptr) {
        ungrouped_ = new Item(GroupItem{ungrouped_name(), 0, 0});
        ungrouped_->setText(0, ungrouped_name());
        ungrouped_->setIcon(0, images_[contact_display::kListImage]);
        if (built_) {
            tree_->addTopLevelItem(ungrouped_);
        }
    }
    return ungrouped_;
}

CBuddyTree::Item* CBuddyTree::make_list(const client::BuddyListValue& list) {
    const QString name = text(list.name);
    auto* item = new Item(GroupItem{name, list.id, 0});
    item->setText(0, outside_text::shown(name));
    item->setIcon(0, images_[contact_display::kListImage]);
    lists_[list.id] = item;
    return item;
}

CBuddyTree::Item* CBuddyTree::group_for(const client::ContactValue& contact) {
    // A list number below 1, or one that lists_ does not know, leads to the ungrouped node. With
    // lists 1 and 2 known, a contact of list 2 goes there, while one of list 0 or 7 is ungrouped.
    const auto found = contact.list >= 1 ? lists_.find(contact.list) : lists_.end();
    return found != lists_.end() ? found->second : ungrouped();
}

// Enters the item in the index and gives it text and image, but does not count it or refresh the
// group's line: the caller does both. A null group leaves the item without a parent, and the
// caller must add it to one.
CBuddyTree::Item* CBuddyTree::make_contact(const client::ContactValue& contact, Item* group) {
    const QString name = show_name(contact);
    auto* item = new Item(BuddyItem{name, contact.id, shown_state(contact), 0});
    show_contact(item, std::get<BuddyItem>(item->record));
    contacts_[contact.id] = item;
    set_contact_image(item);
    if (group != nullptr) {
        group->addChild(item);
    }
    return item;
}

int CBuddyTree::shown_state(const client::ContactValue& contact) const {
    return connected_ ? contact.display_state() : 0;
}

void CBuddyTree::set_connected(bool connected) {
    if (connected == connected_) {
        return;
    }
    connected_ = connected;
    // The ids are copied first so that the loop does not depend on contacts_ staying unchanged:
    // update_contact may add an entry, which could upset a walk over the map itself.
    std::vector<int32_t> ids;
    ids.reserve(contacts_.size());
    for (const auto& [id, item] : contacts_) {
        ids.push_back(id);
    }
    for (const int32_t id : ids) {
        update_contact(id); // each read again, as the list has it now
    }
}

// Takes one contact into the list's online number or out of it, with sign +1 or -1. A state that
// counts as offline changes nothing, so the same state must be passed going out as was passed
// coming in, or the number drifts.
void CBuddyTree::count_into(Item* group, const BuddyItem& buddy, int sign) {
    if (!client::presence::counts_offline(buddy.display_state)) {
        std::get<GroupItem>(group->record).online += sign;
    }
}

void CBuddyTree::show_group(Item* group) {
    const auto& list = std::get<GroupItem>(group->record);
    // The ungrouped node's name is the client's own.
    const QString name = group == ungrouped_ ? list.name : outside_text::shown(list.name);
    // The total is the number of children at this moment, so call this after an item has been
    // added or deleted, not before.
    group->setText(0, contact_display::list_text(name, list.online, group->childCount()));
    group->setData(0, Qt::AccessibleTextRole,
                   presence_words::list(name, list.online, group->childCount()));
}

void CBuddyTree::add_contact(int32_t id) {
    const auto contact = contacts_list_.list().contact(id);
    // Asking twice for the same contact is harmless: the second call finds it in contacts_ and
    // leaves. The own entry is turned away here as in build_all.
    if (contact == nullptr || id == own_id_ || contacts_.count(id) != 0) {
        return;
    }
    Item* group = group_for(*contact);
    Item* item = make_contact(*contact, group);
    count_into(group, std::get<BuddyItem>(item->record), +1);
    show_group(group);
    unsorted_.insert(group);
    load_cached_names({id});
}

void CBuddyTree::update_contact(int32_t id) {
    const auto contact = contacts_list_.list().contact(id);
    if (contact == nullptr || id == own_id_) {
        return;
    }
    auto* item = static_cast<Item*>(find_contact_item(id));
    if (item == nullptr) {
        client_log("contact %d changed before the tree had it; added now", id);
        add_contact(id);
        return;
    }
    // Done before the item is touched, and whether or not the shown name changes, because the
    // store also keeps the names that the tree does not show.
    store_names(*contact);
    auto& buddy = std::get<BuddyItem>(item->record);
    // The item stays under its present parent even if the contact's list number has changed;
    // changing lists is the work of move_contact.
    auto* group = static_cast<Item*>(item->parent());
    // Out with the old state, in with the new. If 3 are online and this contact goes offline, the
    // first call makes it 2 and the second adds nothing; a change between two online states gives
    // 2, then 3 again.
    count_into(group, buddy, -1);
    buddy.show_name = show_name(*contact);
    buddy.display_state = shown_state(*contact);
    count_into(group, buddy, +1);
    // Must follow both changes to the record and come before the next flush, which compares the
    // prepared keys.
    item->keep_order();
    show_contact(item, buddy);
    set_contact_image(item);
    show_group(group);
    unsorted_.insert(group);
}

void CBuddyTree::remove_contact(int32_t id) {
    const auto found = contacts_.find(id);
    if (found == contacts_.end()) {
        return;
    }
    Item* item = found->second;
    contacts_.erase(found);
    // Parent and state are read while the item still lives; after the delete neither can be had.
    auto* group = static_cast<Item*>(item->parent());
    count_into(group, std::get<BuddyItem>(item->record), -1);
    // By now the index no longer finds the contact, but the item is still whole and in its place,
    // so the listener can look at it while letting go.
    if (removing_) {
        removing_(item);
    }
    delete item; // takes itself out of the tree
    show_group(group);
}

void CBuddyTree::move_contact(int32_t id) {
    // The contact gets a new item, so pointers to the old one end here, as announced through
    // removing_. The new one starts as not refreshed. If the list no longer has the contact, it is
    // removed and nothing is added.
    remove_contact(id);
    add_contact(id);
}

void CBuddyTree::add_list(int32_t id) {
    const std::optional<client::BuddyListValue> list = contacts_list_.list().list(id);
    // Before the build there is nothing to do: build_all takes its lists from the snapshot.
    if (!built_ || !list || lists_.count(id) != 0) {
        return;
    }
    tree_->addTopLevelItem(make_list(*list));
}

void CBuddyTree::rename_list(int32_t id) {
    const std::optional<client::BuddyListValue> list = contacts_list_.list().list(id);
    const auto found = lists_.find(id);
    if (!list || found == lists_.end()) {
        return;
    }
    // Only the name in the record changes; the online count in it stays, and show_group puts the
    // line together from both.
    std::get<GroupItem>(found->second->record).name = text(list->name);
    show_group(found->second);
}

void CBuddyTree::remove_list(int32_t id) {
    const auto found = lists_.find(id);
    // Deleting a tree item deletes its children too, which would leave contacts_ pointing at items
    // that are gone. So a list that still has contacts stays.
    if (found == lists_.end() || found->second->childCount() != 0) {
        return; // its contacts move out first, each as a change of its own
    }
    delete found->second;
    lists_.erase(found);
}

void CBuddyTree::add_qun(int32_t id) {
    const auto qun = contacts_list_.list().group(id);
    if (qun == nullptr || quns_.count(id) != 0) {
        return;
    }
    // The first group chat brings the node with it. Sorting the root then orders the top-level
    // items by text, the ungrouped node among them.
    if (qun_node_ == nullptr) {
        qun_node_ = new Item(std::monostate{});
        qun_node_->setText(0, qun_node_name());
        qun_node_->setIcon(0, images_[contact_display::kListImage]);
        tree_->addTopLevelItem(qun_node_);
        tree_->invisibleRootItem()->sortChildren(0, Qt::AscendingOrder); // by text
    }
    const QString name = text(qun->show_name);
    auto* item = new Item(QunItem{name, id});
    item->setText(0, outside_text::shown(name));
    item->setIcon(0, images_[contact_display::kListImage]);
    quns_[id] = item;
    qun_node_->addChild(item);
    unsorted_.insert(qun_node_);
}

QTreeWidgetItem* CBuddyTree::find_contact_item(int32_t id) const {
    const auto found = contacts_.find(id);
    return found != contacts_.end() ? found->second : nullptr;
}

QTreeWidgetItem* CBuddyTree::qun_node() const {
    return qun_node_;
}

QTreeWidgetItem* CBuddyTree::ungrouped_node() const {
    return ungrouped_;
}

QTreeWidgetItem* CBuddyTree::find_qun_item(int32_t id) const {
    const auto found = quns_.find(id);
    return found != quns_.end() ? found->second : nullptr;
}

void CBuddyTree::set_contact_image(QTreeWidgetItem* item) {
    const auto* buddy = std::get_if<BuddyItem>(&record(item));
    set_image(item, buddy != nullptr ? contact_display::image_for_state(buddy->display_state)
                                     : contact_display::kListImage);
}

void CBuddyTree::set_image(QTreeWidgetItem* item, int image) {
    // A number outside the image range, or a null item, is ignored and the present icon stays. The
    // number is stored beside the icon because image_of cannot read it back from a QIcon.
    if (item != nullptr && image >= 0 && image < contact_display::kImageCount) {
        item->setIcon(0, images_[static_cast<size_t>(image)]);
        item->setData(0, Qt::UserRole, image);
    }
}

int CBuddyTree::image_of(const QTreeWidgetItem* item) const {
    // A null item gives -1; an item whose image did not come through set_image has no number
    // stored and gives 0.
    return item != nullptr ? item->data(0, Qt::UserRole).toInt() : -1;
}

// Walks the contacts in the order of the tree, the ungrouped ones included, and passes over the
// group chats. When `visit` returns false the whole walk ends, not just the current list.
template <typename Visit> void CBuddyTree::for_each_contact(Visit&& visit) {
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* root = tree_->topLevelItem(i);
        if (root == qun_node_) {
            continue;
        }
        for (int j = 0; j < root->childCount(); ++j) {
            if (!visit(static_cast<Item*>(root->child(j)))) {
                return;
            }
        }
    }
}

// Picks the next contact without marking it: the caller has to call mark_refreshed, or the next
// call gives the same item again. Null means that nobody is left to ask for.
QTreeWidgetItem* CBuddyTree::next_contact_to_refresh() {
    Item* answer = nullptr;
    // Contacts shown only by their number first, then any other.
    for (const bool number_only : {true, false}) {
        for_each_contact([&](Item* item) {
            auto* buddy = std::get_if<BuddyItem>(&item->record);
            if (buddy == nullptr || buddy->refreshed != 0) {
                return true;
            }
            if (!contacts_list_.is_service_number(buddy->id)) {
                buddy->refreshed = 1; // a mobile number has nothing to ask for
                return true;
            }
            // In the first pass a contact named "12345" with id 12345 is taken even if named ones
            // stand above it; the second pass takes the first that is still open.
            if (!number_only || buddy->show_name == QString::number(buddy->id)) {
                answer = item;
                return false;
            }
            return true;
        });
        if (answer != nullptr) {
            break;
        }
    }
    return answer;
}

void CBuddyTree::mark_refreshed(QTreeWidgetItem* item) {
    if (item == nullptr) {
        return;
    }
    if (auto* buddy = std::get_if<BuddyItem>(&static_cast<Item*>(item)->record)) {
        buddy->refreshed = 1;
    }
}

void CBuddyTree::clear_refreshed() {
    for_each_contact([](Item* item) {
        if (auto* buddy = std::get_if<BuddyItem>(&item->record)) {
            // This also reopens the numbers that have nothing to ask for; the next search marks
            // them again as it meets them.
            buddy->refreshed = 0;
        }
        return true;
    });
}

void CBuddyTree::flush() {
    for (Item* group : unsorted_) {
        // A change that kept its place costs a look, not a sort.
        bool in_order = true;
        for (int i = 1; in_order && i < group->childCount(); ++i) {
            // Looks for a neighbour that sorts before the one above it. For A, C, B the pair C, B
            // is the wrong way round, so the list is sorted; equal keys count as in order, and
            // lists of none or one pass at once.
            in_order = !(*group->child(i) < *group->child(i - 1));
        }
        if (!in_order) {
            group->sortChildren(0, Qt::AscendingOrder);
        }
    }
    unsorted_.clear();
}

void CBuddyTree::load_cached_names(std::vector<int32_t> ids) {
    if (store_ == nullptr || ids.empty()) {
        return;
    }
    // One batch on the store's worker; the answers are applied here.
    store_->run([ids = std::move(ids), post = mailbox_.poster(), this](CLocalStore& db) {
        auto found = std::make_shared<std::vector<std::pair<int32_t, CachedNames>>>();
        db.begin_batch();
        for (const int32_t id : ids) {
            CachedNames names;
            if (db.load_contact_cache(id, &names.local_name, &names.nickname, &names.impresa) ==
                1) {
                found->emplace_back(id, std::move(names));
            }
        }
        db.end_batch();
        post([found, this] {
            for (const auto& [id, names] : *found) {
                apply_cached_names(id, names);
            }
        });
    });
}

void CBuddyTree::apply_cached_names(int32_t id, const CachedNames& names) {
    // Noted even if the contact has no item by now. When the names come back through
    // update_contact, store_names compares them with this and does not write the same ones again.
    stored_names_[id] = names;
    auto* item = static_cast<Item*>(find_contact_item(id));
    if (item == nullptr) {
        return;
    }
    // With neither of these cached there is nothing to show, so the contact stays open for the
    // refresh; a local name alone does not count as known information.
    if (names.nickname.empty() && names.impresa.empty()) {
        return;
    }
    // Shown when the contact's change comes back from the client layer.
    std::get<BuddyItem>(item->record).refreshed = 1;
    contacts_list_.apply_cached_names(id, QString::fromStdU16String(names.nickname).toStdString(),
                                      QString::fromStdU16String(names.impresa).toStdString());
}

void CBuddyTree::store_names(const client::ContactValue& contact) {
    // Only what the service told: a contact without a profile keeps its cache.
    if (store_ == nullptr || contact.profile == nullptr) {
        return;
    }
    const int32_t id = contact.id;
    CachedNames names{text(contact.local_name).toStdU16String(),
                      text(contact.profile->nickname).toStdU16String(),
                      text(contact.profile->impresa).toStdU16String()};
    // A contact without an entry gets an empty one here, so one whose names are all empty compares
    // equal and is not written.
    auto& stored = stored_names_[id];
    if (stored == names) {
        return; // a presence change: nothing new to keep
    }
    // Copied before `names` is moved into the worker's function below; the other way round, an
    // emptied value could be remembered and the next comparison would go wrong.
    stored = names;
    store_->run([id, names = std::move(names)](CLocalStore& db) {
        db.save_contact_cache(id, names.local_name, names.nickname, names.impresa);
    });
}
