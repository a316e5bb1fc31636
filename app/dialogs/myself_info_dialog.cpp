/*
 * Shows the user's own profile with an editable nickname and mood, and waits for a score that may
 * not be known yet. The constructor fills the rows once from the session and keeps the opening
 * texts, which modify() later compares with the editors. A one-second timer calls show_score()
 * until it succeeds, then stops.
 */
#include "dialogs/myself_info_dialog.h"

#include "dialogs/profile_form.h"
#include "session/session.h"

#include <QLineEdit>
#include <QPlainTextEdit>

CMyselfInfoDlg::CMyselfInfoDlg(client::Session& session, QWidget* parent)
    : ProfileDialog(kDialogId, kMenuBar, tr("个人信息"), parent), session_(session),
      nickname_(new QLineEdit(this)), impresa_(new QPlainTextEdit(this)) {
    nickname_->setObjectName(QString::number(kNickname));
    impresa_->setObjectName(QString::number(kImpresa));
    // Room for about three lines plus 12 pixels: a line spacing of 16 gives 16 * 3 + 12 = 60.
    impresa_->setMaximumHeight(impresa_->fontMetrics().lineSpacing() * 3 + 12);
    impresa_->setTabChangesFocus(true); // Tab leaves the mood, as in every other field
    nickname_->setFocus();
    ProfileForm& rows = form();
    rows.add_box(1119, tr("设置"));
    rows.add_row(1101, tr("昵称:"), nickname_);
    rows.add_row(1102, tr("心情短语:"), impresa_);
    rows.add_box(1120, tr("个人信息"));
    rows.add_value(1099, tr("Pellio号码:"), kServiceNumber);
    rows.add_value(1123, tr("手机号码:"), kMobile);
    rows.add_value(1103, tr("经验值:"), kScore);
    rows.add_profile_rows({1106, 1108, 1110, 1113, 1114, 1116, 1118},
                          {1105, 1107, 1109, 1111, 1112, 1115, 1117});

    // This local holds the profile while the raw pointer taken from it below is in use.
    const client::OwnUser user = session_.contact_list().own();
    form().set_value(kServiceNumber, QString::fromStdString(user.uid));
    const client::Profile* own = user.profile.get();
    // Without a profile the opening texts stay empty, so both editors start empty and only typed
    // text counts as a change. The service number comes from the user record and is shown either
    // way.
    if (own != nullptr) {
        opening_nickname_ = QString::fromStdString(own->nickname);
        opening_impresa_ = QString::fromStdString(own->impresa);
        form().set_value(kMobile, QString::fromStdString(own->mobile_no));
    }
    nickname_->setText(opening_nickname_);
    impresa_->setPlainText(opening_impresa_);
    form().show_profile(own);
    // The core asks the service once while the score is unknown; each tick looks again.
    score_timer_.setObjectName(QString::number(kScoreTimer));
    score_timer_.setInterval(1000);
    connect(&score_timer_, &QTimer::timeout, this, [this] {
        if (show_score()) {
            score_timer_.stop();
        }
    });
    // Looks at once, so a known score appears without a second's wait and the timer never starts.
    if (!show_score()) {
        score_timer_.start();
    }
}

bool CMyselfInfoDlg::show_score() {
    const int score = session_.contacts().score();
    // Negative means not known yet; 0 is a real score and is shown.
    if (score < 0) {
        return false;
    }
    form().set_value(kScore, QString::number(score));
    return true;
}

void CMyselfInfoDlg::modify() {
    // Each text is compared on its own, and one that was emptied counts as changed and is sent
    // empty.
    if (nickname_->text() != opening_nickname_) {
        session_.contacts().set_nickname(nickname_->text().toStdString());
    }
    if (impresa_->toPlainText() != opening_impresa_) {
        session_.contacts().set_impresa(impresa_->toPlainText().toStdString());
    }
}
