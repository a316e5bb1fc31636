// Someone asks to add the user as a contact: a question box of its own for
// each request; Yes accepts it through the client layer (the new contact
// comes to the tree as a change of the list); No leaves it unanswered.
#pragma once

#include "events/core_event.h"

#include <QCoreApplication>

class QWidget;

namespace client {
class Contacts;
}

class ContactRequests {
    Q_DECLARE_TR_FUNCTIONS(ContactRequests)
public:
    // The boxes are `window`'s.
    ContactRequests(QWidget& window, client::Contacts& contacts)
        : window_(window), contacts_(contacts) {}

    void ask(const client::ContactRequest& request);

private:
    QWidget& window_;
    client::Contacts& contacts_;
};
