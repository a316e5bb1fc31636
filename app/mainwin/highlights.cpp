/*
 * Holds the tree items that have unread messages and swaps their images on one shared timer. The
 * first item added starts the timer and the last one removed stops it, so nothing ticks while the
 * list is empty. One phase flag serves the whole list, so the items blink in step.
 */
#include "mainwin/highlights.h"

#include "mainwin/buddy_tree.h"
#include "widgets/contact_display.h"
#include "widgets/presence_words.h"

#include <QTreeWidgetItem>

#include <algorithm>

Highlights::Highlights(CBuddyTree& tree, QObject* parent) : QObject(parent), tree_(tree) {
    timer_.setObjectName(QString::number(kTimerId));
    timer_.setInterval(kPeriodMs);
    connect(&timer_, &QTimer::timeout, this, &Highlights::blink);
}

void Highlights::add(QTreeWidgetItem* item) {
    if (item == nullptr || std::find(items_.begin(), items_.end(), item) != items_.end()) {
        return;
    }
    if (items_.empty()) {
        timer_.start();
    }
    items_.push_back(item);
    presence_words::set_unread(item, true);
}

void Highlights::clear(QTreeWidgetItem* item) {
    const auto found = std::find(items_.begin(), items_.end(), item);
    if (found == items_.end()) {
        return;
    }
    items_.erase(found);
    presence_words::set_unread(item, false);
    show_normal(item);
    if (items_.empty()) {
        timer_.stop();
    }
}

// Drops the pointer without touching the item's images or unread mark, unlike clear(). It has to
// run before the item is deleted, as blink() follows the stored pointers.
void Highlights::forget(QTreeWidgetItem* item) {
    items_.erase(std::remove(items_.begin(), items_.end(), item), items_.end());
    if (items_.empty()) {
        timer_.stop();
    }
}

void Highlights::show_normal(QTreeWidgetItem* item) {
    tree_.set_contact_image(item);
    // If a sibling still blinks, the next lit phase of blink() highlights the list again.
    if (item->parent() != nullptr) {
        tree_.set_image(item->parent(), contact_display::kListImage);
    }
}

void Highlights::blink() {
    on_ = !on_;
    for (QTreeWidgetItem* item : items_) {
        if (!on_) {
            show_normal(item);
            continue;
        }
        tree_.set_image(item, contact_display::kHighlightImage);
        if (item->parent() != nullptr) {
            tree_.set_image(item->parent(), contact_display::kHighlightImage);
        }
    }
}
