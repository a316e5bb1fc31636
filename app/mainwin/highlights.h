// The contacts and group chats with messages the user has not seen: their
// items blink (timer 15, 500 ms) between the new-message image and their
// own, and so do their lists, until their chat is opened.
#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <vector>

class CBuddyTree;
class QTreeWidgetItem;

class Highlights : public QObject {
    Q_OBJECT
public:
    static constexpr int kTimerId = 15;
    static constexpr int kPeriodMs = 500;

    Highlights(CBuddyTree& tree, QObject* parent = nullptr);

    // Adds an item (once); the blinking starts with the first.
    void add(QTreeWidgetItem* item);
    // Ends the item's blinking, if it blinks.
    void clear(QTreeWidgetItem* item);
    // An item that is about to go.
    void forget(QTreeWidgetItem* item);

    bool empty() const { return items_.empty(); }
    QTreeWidgetItem* first() const { return items_.empty() ? nullptr : items_.front(); }
    const std::vector<QTreeWidgetItem*>& items() const { return items_; }
    bool blinking() const { return timer_.isActive(); }

private:
    void blink();
    void show_normal(QTreeWidgetItem* item);

    CBuddyTree& tree_;
    std::vector<QTreeWidgetItem*> items_;
    QTimer timer_{this};
    bool on_ = false;
};
