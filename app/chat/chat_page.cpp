/*
 * Shows one conversation, takes what the user types and hands it to the session. refresh() works
 * out the kind, the name and the status line from the contact model, and runs again after each
 * change of connection or send mode. Entries are drawn into document_, which the display only gets
 * when the page is first shown; showEvent, hideEvent and send() share divider_seen_ to decide when
 * the unread divider goes. Typed text leaves through eventFilter or the window's send command,
 * both ending in send(), and DraftKeeper follows the input and sms_mode_.
 */
#include "chat/chat_page.h"

#include "chat/draft_keeper.h"
#include "chat/input_spelling.h"
#include "chat/newest_follower.h"
#include "chat/transcript_display.h"
#include "platform/spell_checker.h"
#include "widgets/chat_link.h"
#include "widgets/elided_label.h"
#include "widgets/outside_text.h"

#include "session/session.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>

#include <ctime>

// The initialisers run in the order the header declares the members: transcript_ needs document_,
// and follower_ needs display_. The kind set here is a first guess, self before group; refresh()
// replaces it unless it is Self.
CPlMsgDlgPage::CPlMsgDlgPage(client::Session& session, int32_t id, bool group, bool self,
                             QWidget* parent)
    : QWidget(parent), session_(session), id_(id), kind_(self    ? Kind::Self
                                                         : group ? Kind::Group
                                                                 : Kind::Contact),
      status_(new ElidedLabel(this)), note_(new QLabel(this)),
      display_(new TranscriptDisplay(this)), document_(new QTextDocument(this)),
      transcript_(std::make_unique<Transcript>(*document_)),
      follower_(new NewestFollower(*display_)), input_(new QPlainTextEdit(this)) {
    setObjectName(QString::number(kDialogId));
    status_->setObjectName(QString::number(kStatus));
    status_->setText(tr("好友"));
    status_->setTextFormat(Qt::PlainText); // names are the users' own words
    status_->setWordWrap(true);
    note_->setObjectName(QStringLiteral("note"));
    note_->setTextFormat(Qt::PlainText); // it carries a name too
    note_->setWordWrap(true);
    note_->hide();
    display_->setObjectName(QString::number(kDisplay));
    display_->setAccessibleName(tr("聊天内容"));
    input_->setObjectName(QString::number(kInput));
    // Room for three lines and a margin: with a line spacing of 16 that is 16 * 3 + 12 = 60
    // pixels.
    input_->setMaximumHeight(input_->fontMetrics().lineSpacing() * 3 + 12);
    // Enter makes a new line, so the way to send is said where it is typed;
    // Tab moves on, so the keyboard can leave the input.
    input_->setPlaceholderText(tr("Ctrl+Enter 发送"));
    input_->setTabChangesFocus(true);
    input_->setAccessibleName(tr("输入消息"));
    input_->setAccessibleDescription(tr("Ctrl+Enter 发送"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(status_);
    layout->addWidget(note_);
    layout->addWidget(display_, 1);
    layout->addWidget(input_);
    display_->installEventFilter(this);
    input_->installEventFilter(this);
    transcript_->set_palette(display_->palette());
    connect(display_, &TranscriptDisplay::palette_changed, this,
            [this] { transcript_->set_palette(display_->palette()); });
    // Before the draft keeper is made: this may switch sms_mode_ on, and the keeper reads the mode
    // at once to choose which draft to show. For the same reason refresh() must not touch draft_,
    // which is not set yet.
    refresh();
    draft_ = new DraftKeeper(session_.drafts(), id_, input_, [this] { return sms_mode_; });
    // The option is read anew each time it is asked for; without settings, spelling is off.
    new InputSpelling(input_, SpellChecker::for_system(), [this] {
        const auto settings = session_.settings();
        return settings && settings->option(settings_keys::kSpellCheck) != 0;
    });
    if (kind_ == Kind::Contact && session_.contacts().is_service_number(id_)) {
        // Ready before the first line is typed; the result comes as an event.
        session_.contacts().begin_chat(id_);
    }
}

QString CPlMsgDlgPage::status_text() const {
    return status_->text();
}

QString CPlMsgDlgPage::note_text() const {
    return note_->text();
}

QString CPlMsgDlgPage::display_text() const {
    return document_->toPlainText();
}

void CPlMsgDlgPage::showEvent(QShowEvent* event) {
    if (display_->document() != document_) {
        // Laid out once, now that the page is seen: a backlog that came
        // while it was not (its oldest entries gone by now) costs nothing more.
        document_->setDefaultFont(display_->font());
        // Must come before the scrolling below, which looks for the divider's place only when the
        // display holds this document.
        display_->setDocument(document_);
    }
    QWidget::showEvent(event);
    // Only a divider that stood when the page was shown counts as seen, so hideEvent leaves alone
    // one the user has not had before them.
    divider_seen_ = transcript_->divider().isValid();
    scroll_to_first_unread();
}

void CPlMsgDlgPage::hideEvent(QHideEvent* event) {
    if (divider_seen_) {
        transcript_->remove_divider(); // what it marked has been seen
        divider_seen_ = false;
    }
    QWidget::hideEvent(event);
}

// The divider has to be set before the entry is added, so that it stands above it. Only the other
// side's lines set one; the user's own lines do not.
void CPlMsgDlgPage::append(const ChatEntry& entry) {
    if (!isVisible() && entry.kind == EntryKind::Peer) {
        transcript_->mark_unread(); // no more than one: above the first unseen
    }
    transcript_->append(entry);
    if (isVisible()) {
        follower_->entry_added(); // a page out of sight scrolls when it comes forward
    }
}

void CPlMsgDlgPage::scroll_to_end() {
    follower_->jump_to_newest();
}

void CPlMsgDlgPage::scroll_to_first_unread() {
    const QTextBlock divider = transcript_->divider();
    if (!divider.isValid() || display_->document() != document_) {
        scroll_to_end();
        return;
    }
    // The place comes from the document's layout, in the document's own coordinates, so it does
    // not depend on where the view is scrolled now.
    const QRectF place = document_->documentLayout()->blockBoundingRect(divider);
    follower_->move_to(static_cast<int>(place.top()));
}

QPushButton* CPlMsgDlgPage::newest_button() const {
    return follower_->button();
}

// The kind is found anew each time, so a stranger who has since become a contact turns into one
// here. Self is never looked up and never changes. A contact is tried before a group, and an id
// found in neither is a stranger named by its number.
void CPlMsgDlgPage::refresh() {
    const client::ContactListModel& list = session_.contact_list();
    const auto contact = kind_ == Kind::Self ? nullptr : list.contact(id_);
    const QString old_name = name_;
    if (kind_ == Kind::Self) {
        name_ = tr("自己");
    } else if (contact != nullptr) {
        kind_ = Kind::Contact;
        name_ = QString::fromStdString(contact->show_name);
    } else if (const auto group = list.group(id_)) {
        kind_ = Kind::Group;
        name_ = QString::fromStdString(group->show_name);
    } else {
        kind_ = Kind::Stranger;
        name_ = QString::number(id_);
    }
    // Sent before the early returns below, so a tab's title follows a new name while offline too.
    if (name_ != old_name) {
        emit name_changed();
    }
    const QString shown = outside_text::shown(name_);
    if (!connected_) {
        status_->setText(tr("您已脱机，正在重新连接..."));
        return;
    }
    if (id_ == kSystemId) {
        status_->setText(tr("系统消息")); // its messages are shown once, like any others
        return;
    }
    switch (kind_) {
    case Kind::Self:
        status_->setText(tr("自言自语中..."));
        return;
    case Kind::Stranger:
        status_->setText(tr("与 %1 陌生人聊天中").arg(shown));
        return;
    case Kind::Group:
        status_->setText(tr("与 %1 群友聊天中").arg(shown));
        return;
    case Kind::Contact:
        break;
    }
    // contact is not null here: the kind is only Contact at this point if the lookup above found
    // one.
    if (!contact->service_user) {
        sms_mode_ = true; // a mobile number only takes SMS
        status_->setText(tr("与 %1 聊天中，他/她是短信用户").arg(shown));
        return;
    }
    // These days matter in chat mode only while the contact is offline: with 0 the line says the
    // message goes by SMS, with 3 that it will be delayed.
    const int refuse_days = contact->refuse_sms_days;
    QString state;
    if (sms_mode_) {
        state = refuse_days > 0 ? tr("他/她已离线。") : tr("将通过短信发送您的消息。");
    } else if (contact->online) {
        state = tr("他/她在线。");
    } else {
        state = refuse_days < 1 ? tr("他/她已离线，将通过短信发送您的消息。")
                                : tr("他/她已离线，将延迟发送您的消息。");
    }
    // Both values go in with one arg() call, so a name that itself contains "%2" is not filled in
    // with the state.
    status_->setText(tr("与 %1 聊天中，%2").arg(shown, state));
}

void CPlMsgDlgPage::set_connected(bool connected) {
    connected_ = connected;
    // Read-only stops the user's typing, not changes made by code; text already typed stays in the
    // input.
    input_->setReadOnly(!connected);
    refresh();
}

void CPlMsgDlgPage::switch_send_mode() {
    if (kind_ == Kind::Self) {
        return;
    }
    sms_mode_ = !sms_mode_;
    // The status refresh comes first because it can undo the switch: for a connected contact who
    // only takes SMS, the mode goes from true to false and back to true, and the draft keeper then
    // sees no change and leaves the input as it is.
    refresh();
    draft_->mode_changed();
}

// A result of 0 from the session means the send did not start; the line is then still shown, as
// Unsent, with kSendFailed in place of the user's name. Only a wholly empty input is ignored;
// spaces alone are sent.
void CPlMsgDlgPage::send() {
    const QString typed = input_->toPlainText();
    if (typed.isEmpty()) {
        return;
    }
    const std::string text = typed.toStdString();
    uint64_t started = 0;
    if (kind_ == Kind::Self) {
        started = session_.send_sms_to_self(text);
    } else if (sms_mode_ || !session_.contacts().is_service_number(id_)) {
        // Chat is used only for a service number while in chat mode; everything else, apart from
        // the user's own handset, goes as SMS.
        started = session_.send_sms(id_, text);
    } else {
        started = session_.send_chat(id_, text, client::Session::ChatText::AsTyped);
    }
    // The session has stored the same line.
    const std::u16string sender =
        started != 0
            ? QString::fromStdString(session_.contact_list().own().show_name).toStdU16String()
            : std::u16string(kSendFailed);
    if (divider_seen_) {
        transcript_->remove_divider(); // answering: what it marked was read
        divider_seen_ = false;
    }
    append(chat_entry(started != 0 ? EntryKind::Own : EntryKind::Unsent, sender, time(nullptr),
                      typed.toStdU16String()));
    scroll_to_end(); // the user's own line is seen, wherever the view was
    // The input's textChanged signal reaches the draft keeper, which stores the empty text, so the
    // sent line does not come back as a draft.
    input_->clear();
}

void CPlMsgDlgPage::nudge() {
    if (kind_ != Kind::Contact) {
        return;
    }
    const bool sent = session_.contacts().nudge(id_) != 0;
    note_->setText(sent ? tr("您向 %1 发送了闪屏振动。").arg(outside_text::shown(name_))
                        : tr("现在无法发送闪屏振动，请稍后再试（对方须在线）。"));
    note_->show();
}

void CPlMsgDlgPage::nudged() {
    note_->setText(tr("%1 向您发送了闪屏振动！").arg(outside_text::shown(name_)));
    note_->show();
}

// Returning true uses the key up, and false lets the widget have it. So a plain Enter in the input
// still makes a new line, and Enter on a focused link is left to the display.
bool CPlMsgDlgPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (watched == display_ && enter && display_->focused_link().isEmpty()) {
        input_->setFocus(); // Enter on what was said goes back to typing
        return true;
    }
    if (watched == input_ && enter && (key->modifiers() & Qt::ControlModifier)) {
        send();
        return true;
    }
    return false;
}
