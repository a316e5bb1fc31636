#include "mainwin/contact_requests.h"

#include "mainwin/buddy_tree.h"
#include "mainwin/question_box.h"
#include "pellio/pellio.h"

void ContactRequests::ask(const client::ContactRequest& request) {
    question_box::ask(
        &window_,
        tr("%1 想添加你为好友，是否同意？").arg(QString::fromStdString(request.description)),
        QMessageBox::Yes | QMessageBox::No, [this, request] { agree(request); });
}

void ContactRequests::agree(const client::ContactRequest& request) {
    pl_handleContactRequest(request.uri.c_str(), 1, 0, request.description.c_str());
    // The core adds the contact at once, without an event: the tree shows it too.
    for (Account* account = pl_get_first_account(); account != nullptr;
         account = pl_get_next_account(account)) {
        if (account->uri != nullptr && request.uri == account->uri) {
            tree_.add_contact(account->id);
            break;
        }
    }
}
