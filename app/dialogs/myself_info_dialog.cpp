/*
 * Shows the user's own profile with two editable fields, and looks for the score once a second
 * until there is one to show. The constructor keeps the opening nickname and mood, and modify()
 * sends a field when its text differs from that opening value.
 */
#include "dialogs/myself_info_dialog.h"

#include "dialogs/profile_form.h"
#include "pellio/pellio.h"

#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

QString from_utf8(const char* text) {
    return text != nullptr ? QString::fromUtf8(text) : QString();
}

} // namespace

CMyselfInfoDlg::CMyselfInfoDlg(QWidget* parent)
    : ProfileDialog(kDialogId, kMenuBar, tr("个人信息"), parent), nickname_(new QLineEdit(this)),
      impresa_(new QPlainTextEdit(this)) {
    nickname_->setObjectName(QString::number(kNickname));
    impresa_->setObjectName(QString::number(kImpresa));
    // Room for about three lines of text, plus 12 pixels for the frame and margins.
    impresa_->setMaximumHeight(impresa_->fontMetrics().lineSpacing() * 3 + 12);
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

    form().set_value(kServiceNumber, from_utf8(pl_get_usr_uid()));
    const PersonalInfo* own = pl_data_get_PersonalInfo();
    // Without a profile the opening texts stay empty and so do the editors, so modify() sends
    // nothing unless the user types something.
    if (own != nullptr) {
        opening_nickname_ = from_utf8(own->nickname);
        opening_impresa_ = from_utf8(own->impresa);
        form().set_value(kMobile, from_utf8(own->mobile_no));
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
    // The first look happens at once; the timer starts only if the score is still unknown, and its
    // handler stops it after the first success.
    if (!show_score()) {
        score_timer_.start();
    }
}

bool CMyselfInfoDlg::show_score() {
    const int score = pl_get_usr_score();
    // A negative score means unknown and leaves the row as it is, while 0 is a real score and is
    // shown as "0".
    if (score < 0) {
        return false;
    }
    form().set_value(kScore, QString::number(score));
    return true;
}

void CMyselfInfoDlg::modify() {
    if (nickname_->text() != opening_nickname_) {
        pl_set_user_nickname(nickname_->text().toUtf8().constData(), nullptr, nullptr);
    }
    if (impresa_->toPlainText() != opening_impresa_) {
        pl_set_user_impresa(impresa_->toPlainText().toUtf8().constData(), nullptr, nullptr);
    }
}
