// What the user does on the contact tree before the tree itself sees it:
// Enter opens the selected contact's chat (or folds a list), a click on
// the item that is already selected opens its chat, press-and-hold on it
// and a right-click open the context menu. A click on another item only
// selects it.
#pragma once

#include <QObject>
#include <QPoint>
#include <QTimer>

class QTreeWidget;
class QTreeWidgetItem;

class TreeGestures : public QObject {
    Q_OBJECT
public:
    static constexpr int kHoldMs = 600;

    explicit TreeGestures(QTreeWidget* tree);
    // An item about to go.
    void forget(QTreeWidgetItem* item) {
        if (pressed_ == item) {
            pressed_ = nullptr;
            hold_.stop();
        }
    }

signals:
    void open_requested(QTreeWidgetItem* item);
    // At `global`, for an item with a parent.
    void context_requested(QTreeWidgetItem* item, QPoint global);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool key(QEvent* event);
    bool mouse(QEvent* event);
    void held();

    QTreeWidget* tree_;
    QTimer hold_;
    QTreeWidgetItem* pressed_ = nullptr; // the selected item under a press
    bool hold_fired_ = false;
};
