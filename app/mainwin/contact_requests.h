// Someone asks to add the user as a contact: a question box of its own for
// each request, and on Yes the agreement goes to the core and the new
// contact into the tree; No leaves the request unanswered.
#pragma once

#include "events/core_event.h"

#include <QCoreApplication>

class CBuddyTree;
class QWidget;

class ContactRequests {
    Q_DECLARE_TR_FUNCTIONS(ContactRequests)
public:
    // The boxes are `window`'s; the contact goes into `tree`.
    ContactRequests(QWidget& window, CBuddyTree& tree) : window_(window), tree_(tree) {}

    void ask(const client::ContactRequest& request);

private:
    void agree(const client::ContactRequest& request);

    QWidget& window_;
    CBuddyTree& tree_;
};
