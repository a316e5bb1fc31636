/*
 * Posting and clearing the receiver take the same lock, so the receiver cannot be cleared between
 * a post's null check and its queueing.
 */
#include "platform/gui_mailbox.h"

#include <QMetaObject>

void GuiMailbox::Poster::operator()(std::function<void()> job) const {
    std::lock_guard guard(target_->lock);
    if (target_->receiver != nullptr) {
        QMetaObject::invokeMethod(target_->receiver, std::move(job), Qt::QueuedConnection);
    }
}

GuiMailbox::GuiMailbox(QObject* receiver) : target_(std::make_shared<Target>()) {
    target_->receiver = receiver;
}

GuiMailbox::~GuiMailbox() {
    std::lock_guard guard(target_->lock);
    target_->receiver = nullptr;
}
