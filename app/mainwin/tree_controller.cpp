#include "mainwin/tree_controller.h"

#include "mainwin/highlights.h"
#include "mainwin/tree_gestures.h"
#include "pellio/pellio.h"

#include <QTreeWidget>

#include <algorithm>

TreeController::TreeController(QTreeWidget* tree, client::Contacts& contacts,
                               client::HistoryStore* store, QObject* parent)
    : QObject(parent), tree_(tree), buddies_(std::make_unique<CBuddyTree>(tree, contacts, store)),
      highlights_(new Highlights(*buddies_, this)), gestures_(new TreeGestures(tree)) {
    buddies_->on_removing([this](QTreeWidgetItem* item) {
        highlights_->forget(item);
        gestures_->forget(item);
    });
    refresh_timer_.setObjectName(QString::number(kRefreshTimer));
    refresh_timer_.setInterval(kRefreshMs);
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
    build_timer_.start();
}

void TreeController::build() {
    buddies_->build_all();
    // The lists open, so the contacts are in sight.
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        tree_->topLevelItem(i)->setExpanded(true);
    }
    emit built();
    refresh_timer_.start();
}

void TreeController::contact_event(const client::ContactEvent& event) {
    if (!buddies_->built()) {
        return; // the build reads the model as it is then
    }
    switch (event.code) {
    case PL_BUDDY_ADDED:
        buddies_->add_contact(event.contact);
        refresh_step();
        break;
    case PL_BUDDY_DELETED:
        buddies_->remove_contact(event.contact);
        break;
    case PL_BUDDY_MOVED: {
        const bool highlighted =
            std::find(highlights_->items().begin(), highlights_->items().end(),
                      buddies_->find_contact_item(event.contact)) != highlights_->items().end();
        buddies_->move_contact(event.contact);
        if (highlighted) {
            highlights_->add(buddies_->find_contact_item(event.contact));
        }
        break;
    }
    case PL_BLACKLIST_ADDED:
    case PL_BLACKLIST_REMOVED:
        contact_changed(event.contact);
        break;
    default:
        if (client::is_contact_refresh(client::CoreEvent{event})) {
            contact_changed(event.contact);
        }
        break;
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
    refresh_timer_.start();
}

void TreeController::refresh_step() {
    QTreeWidgetItem* item = buddies_->next_contact_to_refresh();
    if (item == nullptr) {
        refresh_timer_.stop();
        return;
    }
    pl_update_account_info_by_id(CBuddyTree::record_id(item));
    buddies_->mark_refreshed(item);
}

void TreeController::flush() {
    buddies_->flush();
}
