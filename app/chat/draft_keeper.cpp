#include "chat/draft_keeper.h"

#include <QPlainTextEdit>

DraftKeeper::DraftKeeper(std::shared_ptr<client::Drafts> drafts, int32_t conversation,
                         QPlainTextEdit* input, std::function<bool()> sms_mode)
    : QObject(input), drafts_(std::move(drafts)), conversation_(conversation), input_(input),
      sms_mode_(std::move(sms_mode)), shown_mode_(mode()) {
    if (drafts_ == nullptr) {
        return;
    }
    show_draft();
    connect(input_, &QPlainTextEdit::textChanged, this, &DraftKeeper::keep);
}

client::DraftMode DraftKeeper::mode() const {
    return sms_mode_() ? client::DraftMode::Sms : client::DraftMode::Chat;
}

void DraftKeeper::mode_changed() {
    if (drafts_ == nullptr || mode() == shown_mode_) {
        return;
    }
    shown_mode_ = mode();
    show_draft(); // the other mode's text stays that mode's draft
}

void DraftKeeper::show_draft() {
    showing_ = true; // showing a draft is no change of it
    input_->setPlainText(QString::fromStdU16String(drafts_->get(conversation_, shown_mode_)));
    input_->moveCursor(QTextCursor::End);
    showing_ = false;
}

void DraftKeeper::keep() {
    if (showing_) {
        return;
    }
    // Block breaks are kept as line breaks; every other character (a no-break
    // space, a line separator) as it is, which toPlainText would not do.
    QString text = input_->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    drafts_->set(conversation_, shown_mode_, text.toStdU16String());
}
