// The contact tree driven by the client layer's contact list alone, with no
// service: the build from a snapshot, then each kind of change as the list
// announces it. What is checked is what the tree shows.
#include "app/gui_contacts.h"
#include "app/gui_text.h"
#include "contactlist/contact_commands.h"
#include "contactlist/contact_upkeep.h"
#include "mainwin/buddy_tree.h"
#include "mainwin/tree_controller.h"
#include "session/core_life.h"

#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

using namespace client;

// The texts of the root items, and of each one's children, in order.
QStringList shown(const QTreeWidget& tree) {
    QStringList lines;
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        const QTreeWidgetItem* root = tree.topLevelItem(i);
        QStringList children;
        for (int j = 0; j < root->childCount(); ++j) {
            children << seen(root->child(j)->text(0)).trimmed();
        }
        lines << seen(root->text(0)).trimmed() + ": " + children.join(QLatin1Char(','));
    }
    return lines;
}

} // namespace

class TreeControllerTest : public QObject {
    Q_OBJECT
private slots:
    void followsTheListWithoutAService() {
        core_life::Running core; // no login: commands are refused, the tree is the list's
        QVERIFY(core.started());
        ContactListModel list;
        ContactUpkeep upkeep(list);
        EventStream stream;
        std::atomic<uint64_t> handles{1};
        Contacts contacts(list, upkeep, stream, handles,
                          [](const std::function<void()>& job) { job(); });
        ContactListModel::Snapshot snapshot;
        snapshot.own.id = 100000001;
        snapshot.lists = {{1, "Friends"}, {2, "Work"}};
        snapshot.contacts = {contact(100000002, 1, "Meimei", 66), contact(100000003, 2, "Jim", 68),
                             contact(100000004, 0, "Kate", 66)};
        list.reset(snapshot);

        QTreeWidget widget;
        TreeController tree(&widget, contacts, nullptr, nullptr);
        QSignalSpy built(&tree, &TreeController::built);
        tree.build_soon();
        QTRY_COMPARE(built.count(), 1);
        QCOMPARE(shown(widget), (QStringList{QStringLiteral("Friends(1/1): Meimei"),
                                             QStringLiteral("Work(0/1): Jim"),
                                             QStringLiteral("未分组(1/1): Kate")}));

        const auto apply = [&](ListSubject subject, ListChange change, int32_t id) {
            tree.list_changed(ContactListChanged{subject, change, id});
            tree.flush();
        };
        // Jim comes online and moves to Friends (sorted first: online, "J" < "M").
        list.put_contact(*contact(100000003, 1, "Jim", 66));
        apply(ListSubject::Contact, ListChange::Moved, 100000003);
        QCOMPARE(shown(widget).at(0), QStringLiteral("Friends(2/2): Jim,Meimei"));
        QCOMPARE(shown(widget).at(1), QStringLiteral("Work: "));

        // A new list, renamed; an empty list goes, one with contacts stays.
        list.put_list({3, "Family"});
        apply(ListSubject::BuddyList, ListChange::Added, 3);
        QVERIFY(shown(widget).contains(QStringLiteral("Family: ")));
        list.put_list({3, "Home"});
        apply(ListSubject::BuddyList, ListChange::Changed, 3);
        QVERIFY(shown(widget).contains(QStringLiteral("Home: ")));
        list.remove_list(3);
        apply(ListSubject::BuddyList, ListChange::Removed, 3);
        QVERIFY(!shown(widget).join(QLatin1Char('|')).contains(QStringLiteral("Home")));
        apply(ListSubject::BuddyList, ListChange::Removed, 1); // still holds two: stays
        QCOMPARE(shown(widget).at(0), QStringLiteral("Friends(2/2): Jim,Meimei"));

        // Added into no list: the node is opened so the contact is in sight;
        // removed: gone, and the counts follow.
        list.put_contact(*contact(100000005, 0, "Lucy", 68));
        apply(ListSubject::Contact, ListChange::Added, 100000005);
        QTreeWidgetItem* ungrouped = tree.buddies().ungrouped_node();
        QCOMPARE(ungrouped->text(0).trimmed(), QStringLiteral("未分组(1/2)"));
        QVERIFY(ungrouped->isExpanded());
        list.remove_contact(100000004);
        apply(ListSubject::Contact, ListChange::Removed, 100000004);
        QCOMPARE(shown(widget).last(), QStringLiteral("未分组(0/1): Lucy"));
        QVERIFY(tree.buddies().find_contact_item(100000004) == nullptr);

        // A change the tree never had is added where the list has it.
        list.put_contact(*contact(100000006, 2, "Tom", 66));
        apply(ListSubject::Contact, ListChange::Changed, 100000006);
        QCOMPARE(shown(widget).at(1), QStringLiteral("Work(1/1): Tom"));
    }

    // Disconnected, the tree knows nobody's presence: every contact offline
    // (sorted so), nobody counted, and a change meanwhile shows offline too;
    // connected again, the list's presence is shown, that change included.
    void knowsNoPresenceWhileDisconnected() {
        core_life::Running core;
        QVERIFY(core.started());
        ContactListModel list;
        ContactUpkeep upkeep(list);
        EventStream stream;
        std::atomic<uint64_t> handles{1};
        Contacts contacts(list, upkeep, stream, handles,
                          [](const std::function<void()>& job) { job(); });
        ContactListModel::Snapshot snapshot;
        snapshot.own.id = 100000001;
        snapshot.lists = {{1, "Friends"}};
        snapshot.contacts = {contact(100000002, 1, "Meimei", 66), contact(100000003, 1, "Amy", 68),
                             contact(100000004, 1, "Zoe", 66)};
        list.reset(snapshot);
        QTreeWidget widget;
        TreeController tree(&widget, contacts, nullptr, nullptr);
        QSignalSpy built(&tree, &TreeController::built);
        tree.build_soon();
        QTRY_COMPARE(built.count(), 1);
        const auto images = [&tree] {
            QList<int> found;
            for (const int32_t id : {100000002, 100000003, 100000004}) {
                found << tree.buddies().image_of(tree.buddies().find_contact_item(id));
            }
            return found;
        };
        QCOMPARE(shown(widget), QStringList{QStringLiteral("Friends(2/3): Meimei,Zoe,Amy")});
        QCOMPARE(images(), (QList<int>{7, 0, 7}));

        tree.set_connected(false);
        tree.flush();
        QCOMPARE(shown(widget), QStringList{QStringLiteral("Friends(0/3): Amy,Meimei,Zoe")});
        QCOMPARE(images(), (QList<int>{0, 0, 0}));
        list.put_contact(*contact(100000003, 1, "Amy", 66)); // told while the connection is lost
        tree.list_changed(ContactListChanged{ListSubject::Contact, ListChange::Changed, 100000003});
        tree.flush();
        QCOMPARE(shown(widget), QStringList{QStringLiteral("Friends(0/3): Amy,Meimei,Zoe")});
        QCOMPARE(images(), (QList<int>{0, 0, 0}));

        tree.set_connected(true);
        tree.flush();
        QCOMPARE(shown(widget), QStringList{QStringLiteral("Friends(3/3): Amy,Meimei,Zoe")});
        QCOMPARE(images(), (QList<int>{7, 7, 7}));
    }
};

QTEST_MAIN(TreeControllerTest)
#include "tree_controller_test.moc"
