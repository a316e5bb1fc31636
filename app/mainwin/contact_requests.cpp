#include "mainwin/contact_requests.h"

#include "contactlist/contact_commands.h"
#include "mainwin/question_box.h"
#include "widgets/outside_text.h"

namespace {

// Who asks, by the number in "sip:NUMBER@domain": the request text is the
// requester's own words and may claim to be anyone.
QString requester(const std::string& uri) {
    const QString whole = QString::fromStdString(uri);
    const qsizetype start = whole.indexOf(QLatin1Char(':')) + 1;
    qsizetype end = start;
    while (end < whole.size() && whole.at(end) != QLatin1Char('@') &&
           whole.at(end) != QLatin1Char(';')) {
        ++end;
    }
    return whole.mid(start, end - start);
}

} // namespace

void ContactRequests::ask(const client::ContactRequest& request) {
    const QString number = outside_text::shown(requester(request.uri));
    const QString words = QString::fromStdString(request.description);
    const QString question =
        words.isEmpty()
            ? tr("%1 想添加你为好友，是否同意？").arg(number)
            : tr("%1（%2）想添加你为好友，是否同意？").arg(number, outside_text::shown(words));
    question_box::ask(&window_, question, QMessageBox::Yes | QMessageBox::No,
                      [this, uri = request.uri] { contacts_.accept_request(uri); });
}
