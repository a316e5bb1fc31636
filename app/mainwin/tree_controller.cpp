/*
 * Keeps the contact tree in step with the client layer's contact list. A one-shot timer leads to
 * build(), which fills the tree and starts the refresh timer. Before that, a changed contact is
 * only announced and other list changes are dropped. Afterwards list_changed() passes each change
 * to the model, and refresh_step() gathers the contacts still to be asked about into one call.
 */
#include "mainwin/tree_controller.h"

#include "contactlist/contact_commands.h"
#include "mainwin/highlights.h"
#include "mainwin/tree_gestures.h"

#include <QTreeWidget>

#include <algorithm>
#include <vector>

TreeController::TreeController(QTreeWidget* tree, client::Contacts& contacts,
                               client::HistoryStore* store, QObject* parent)
    : QObject(parent), tree_(tree), contacts_(contacts),
      buddies_(std::make_unique<CBuddyTree>(tree, contacts, store)),
      highlights_(new Highlights(*buddies_, this)), gestures_(new TreeGestures(tree)) {
    // The highlights and the gestures hold plain item pointers, so both must let go of an item
    // before the model removes it.
    buddies_->on_removing([this](QTreeWidgetItem* item) {
        highlights_->forget(item);
        gestures_->forget(item);
    });
    refresh_timer_.setObjectName(QString::number(kRefreshTimer));
    refresh_timer_.setInterval(kRefreshMs);
    refresh_timer_.setSingleShot(true);
    connect(&refresh_timer_, &QTimer::timeout, this, &TreeController::refresh_step);
    build_timer_.setObjectName(QString::number(kBuildTimer));
    build_timer_.setSingleShot(true);
    build_timer_.setInterval(1);
    connect(&build_timer_, &QTimer::timeout, this, &TreeController::build);
}

TreeController::~TreeController() = default;

QTreeWidgetItem* TreeController::item_of(int32_t id, bool group) const {
    return group ? buddies_->find_qun_item(id) : buddies_->find_contact_item(id);
}

QTreeWidgetItem* TreeController::selected_contact() const {
    QTreeWidgetItem* item = tree_->currentItem();
    // The current item can be unselected, so both states are checked. The null test comes first
    // because the later ones read the item.
    if (item == nullptr || !item->isSelected() || item->childCount() > 0 ||
        !std::holds_alternative<BuddyItem>(CBuddyTree::record(item))) {
        return nullptr;
    }
    return item;
}

QTreeWidgetItem* TreeController::selected_item() const {
    QTreeWidgetItem* item = tree_->currentItem();
    return item != nullptr && item->isSelected() ? item : nullptr;
}

void TreeController::build_soon() {
    // Starting a running timer restarts it, so several calls before it fires lead to one build.
    build_timer_.start();
}

void TreeController::build() {
    buddies_->build_all();
    // The lists open, so the contacts are in sight.
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        tree_->topLevelItem(i)->setExpanded(true);
    }
    emit built();
    // The profiles are asked for 3000 ms from now, unless an added contact runs refresh_step()
    // sooner, which stops this timer.
    refresh_timer_.start();
}

void TreeController::list_changed(const client::ContactListChanged& change) {
    using client::ListChange;
    using client::ListSubject;
    if (change.subject == ListSubject::Contact && change.change == ListChange::Changed) {
        // Returns here because contact_changed() emits changed() itself; going on to the end would
        // announce the contact twice.
        contact_changed(change.id); // told before the tree stands too
        return;
    }
    if (!buddies_->built()) {
        return; // the build reads the list as it is then
    }
    if (change.subject != ListSubject::Contact) {
        list_item_changed(change);
        return;
    }
    switch (change.change) {
    case ListChange::Added:
        buddies_->add_contact(change.id);
        if (QTreeWidgetItem* item = buddies_->find_contact_item(change.id)) {
            if (item->parent() != nullptr) {
                item->parent()->setExpanded(true); // the new contact in sight
            }
        }
        // Asks for the new contact now instead of waiting for the timer, and takes along every
        // other contact not yet asked about.
        refresh_step();
        break;
    case ListChange::Removed:
        buddies_->remove_contact(change.id);
        break;
    case ListChange::Moved:
        contact_moved(change.id);
        break;
    // Not reached for a contact: this change was handled before the switch.
    case ListChange::Changed:
        break;
    }
    // After a removal the model has already been told to drop the contact, so a listener must not
    // count on finding an item for this id.
    emit changed(change.id);
}

void TreeController::list_item_changed(const client::ContactListChanged& change) {
    using client::ListChange;
    using client::ListSubject;
    if (change.subject == ListSubject::GroupChat && change.change == ListChange::Added) {
        buddies_->add_qun(change.id);
    } else if (change.subject == ListSubject::BuddyList) {
        switch (change.change) {
        case ListChange::Added:
            buddies_->add_list(change.id);
            break;
        case ListChange::Changed:
            buddies_->rename_list(change.id);
            break;
        case ListChange::Removed:
            buddies_->remove_list(change.id);
            break;
        case ListChange::Moved:
            break;
        }
    }
}

void TreeController::contact_moved(int32_t id) {
    // Noted before the move and put back on the item looked up afterwards: if the move drops the
    // old item, the removal hook makes the highlights forget it.
    const bool highlighted =
        std::find(highlights_->items().begin(), highlights_->items().end(),
                  buddies_->find_contact_item(id)) != highlights_->items().end();
    buddies_->move_contact(id);
    if (highlighted) {
        highlights_->add(buddies_->find_contact_item(id));
    }
}

void TreeController::contact_changed(int32_t id) {
    if (buddies_->built()) {
        buddies_->update_contact(id);
    }
    emit changed(id);
}

void TreeController::refresh_all() {
    buddies_->clear_refreshed();
    // Repeated calls within the 3000 ms restart the wait, so they end in one refresh.
    refresh_timer_.start();
}

void TreeController::refresh_step() {
    // Every contact not known yet, in the order the tree gives them (those
    // shown only by their number first), asked for at once; then nothing
    // runs until a contact is added or the user asks for all again.
    refresh_timer_.stop();
    std::vector<int32_t> ids;
    while (QTreeWidgetItem* item = buddies_->next_contact_to_refresh()) {
        ids.push_back(CBuddyTree::record_id(item));
        // Marking is what moves the search on; without it the loop would be given the same item
        // again. It happens before the request is sent, so a contact counts as asked about whether
        // or not an answer comes.
        buddies_->mark_refreshed(item);
    }
    if (!ids.empty()) {
        contacts_.refresh_profiles(ids);
    }
}

void TreeController::flush() {
    buddies_->flush();
}
