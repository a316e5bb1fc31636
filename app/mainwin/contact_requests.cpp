#include "mainwin/contact_requests.h"

#include "contactlist/contact_commands.h"
#include "mainwin/question_box.h"

void ContactRequests::ask(const client::ContactRequest& request) {
    question_box::ask(
        &window_,
        tr("%1 想添加你为好友，是否同意？").arg(QString::fromStdString(request.description)),
        QMessageBox::Yes | QMessageBox::No,
        [this, uri = request.uri] { contacts_.accept_request(uri); });
}
