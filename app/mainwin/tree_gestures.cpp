/*
 * Filters events on a tree and on its viewport, since keys go to the former and mouse buttons to
 * the latter. Returning true swallows the event, and returning false leaves it to the tree. A left
 * press on the selected, current leaf is kept in pressed_ and starts a timer; then either the
 * timer asks for a menu or the release asks to open, not both.
 */
#include "mainwin/tree_gestures.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTreeWidget>

TreeGestures::TreeGestures(QTreeWidget* tree) : QObject(tree), tree_(tree) {
    hold_.setSingleShot(true);
    hold_.setInterval(kHoldMs);
    connect(&hold_, &QTimer::timeout, this, &TreeGestures::held);
    tree_->installEventFilter(this);
    tree_->viewport()->installEventFilter(this);
}

bool TreeGestures::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tree_ && event->type() == QEvent::KeyPress) {
        return key(event);
    }
    if (watched == tree_->viewport()) {
        return mouse(event);
    }
    return false;
}

bool TreeGestures::key(QEvent* event) {
    const int pressed = static_cast<QKeyEvent*>(event)->key();
    QTreeWidgetItem* item = tree_->currentItem();
    if ((pressed != Qt::Key_Return && pressed != Qt::Key_Enter) || item == nullptr ||
        !item->isSelected()) {
        return false;
    }
    if (item->childCount() > 0) {
        item->setExpanded(!item->isExpanded());
    } else {
        emit open_requested(item);
    }
    return true;
}

bool TreeGestures::mouse(QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick &&
        type != QEvent::MouseButtonRelease) {
        return false;
    }
    auto* mouse_event = static_cast<QMouseEvent*>(event);
    const QPoint at = mouse_event->position().toPoint();
    QTreeWidgetItem* item = tree_->itemAt(at);
    if (type == QEvent::MouseButtonRelease) {
        if (pressed_ == nullptr) {
            return false;
        }
        hold_.stop();
        QTreeWidgetItem* tapped = pressed_;
        // Cleared before the signal, so a slot that re-enters here or calls forget finds no press
        // pending.
        pressed_ = nullptr;
        if (!hold_fired_ && item == tapped) {
            emit open_requested(tapped); // a tap on the selected item
        }
        return true;
    }
    if (mouse_event->button() == Qt::RightButton) {
        if (item != nullptr) {
            tree_->setCurrentItem(item);
            if (item->parent() != nullptr) {
                emit context_requested(item, mouse_event->globalPosition().toPoint());
            }
        }
        return true;
    }
    // A double-click on an unselected leaf opens it once: the first press fails this test and goes
    // to the tree, which selects; the second arrives as MouseButtonDblClick, passes, and its
    // release opens.
    if (mouse_event->button() != Qt::LeftButton || item == nullptr || !item->isSelected() ||
        item != tree_->currentItem() || item->childCount() > 0) {
        return false; // selects, or folds a list, as the tree does
    }
    pressed_ = item;
    hold_fired_ = false;
    hold_.start();
    return true;
}

void TreeGestures::held() {
    // A top-level item gets no menu, so hold_fired_ stays false and a long press on it still opens
    // on release.
    if (pressed_ == nullptr || pressed_->parent() == nullptr) {
        return;
    }
    hold_fired_ = true;
    const QRect rect = tree_->visualItemRect(pressed_);
    emit context_requested(pressed_, tree_->viewport()->mapToGlobal(rect.bottomLeft()));
}
