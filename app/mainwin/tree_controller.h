// The contact tree's upkeep for the main window: the one-shot build once the
// user is logged in, the client layer's list changes applied to it, and the
// information refresh (timer 25, once, a while after the build or a "refresh
// all") that asks about every contact not known yet in as few requests as
// the service takes, then sleeps. It owns the tree's helpers: the model
// (CBuddyTree), the blinking items and the gestures.
#pragma once

#include "events/session_event.h"
#include "mainwin/buddy_tree.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <memory>

class Highlights;
class QTreeWidget;
class QTreeWidgetItem;
class TreeGestures;

namespace client {
class Contacts;
class HistoryStore;
} // namespace client

class TreeController : public QObject {
    Q_OBJECT
public:
    // Timers: the information refresh and the one-shot build of the tree.
    static constexpr int kRefreshTimer = 25;
    static constexpr int kRefreshMs = 3000;
    static constexpr int kBuildTimer = 30;

    // `tree` is the window's; `contacts` the client layer's list and commands;
    // `store` (may be null) keeps the cached names.
    TreeController(QTreeWidget* tree, client::Contacts& contacts, client::HistoryStore* store,
                   QObject* parent);
    ~TreeController() override;

    CBuddyTree& buddies() { return *buddies_; }
    Highlights& highlights() { return *highlights_; }
    TreeGestures& gestures() { return *gestures_; }

    // The item of a contact or a group chat; null when the tree has none.
    QTreeWidgetItem* item_of(int32_t id, bool group) const;
    // The contact item that is selected; null for a list, a group chat or nothing.
    QTreeWidgetItem* selected_contact() const;
    // The current item when it is selected, whatever it is.
    QTreeWidgetItem* selected_item() const;

    // Builds the tree on the next turn of the event loop.
    void build_soon();
    // A change of the contact list, already made there.
    void list_changed(const client::ContactListChanged& change);
    // Asks about every contact again (soon, all at once).
    void refresh_all();
    // After each batch of events: the lists that changed are sorted once.
    void flush();
    // The connection lost (every contact shows offline) or back.
    void set_connected(bool connected) { buddies_->set_connected(connected); }

signals:
    // The tree stands, with its lists open; the refresh starts right after.
    void built();
    // Told of every contact_changed, built tree or not.
    void changed(int32_t id);

private:
    void build();
    void refresh_step();
    void contact_changed(int32_t id);
    void contact_moved(int32_t id);
    void list_item_changed(const client::ContactListChanged& change);

    QTreeWidget* tree_;
    client::Contacts& contacts_;
    std::unique_ptr<CBuddyTree> buddies_;
    Highlights* highlights_;
    TreeGestures* gestures_;
    QTimer refresh_timer_{this}; // children: found by their ids
    QTimer build_timer_{this};
};
