#include "dialogs/myself_info_dialog.h"

#include "dialogs/profile_form.h"
#include "pellio/pellio.h"
#include "shell/soft_key_bar.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QString from_utf8(const char* text) {
    return text != nullptr ? QString::fromUtf8(text) : QString();
}

} // namespace

CMyselfInfoDlg::CMyselfInfoDlg(QWidget* parent)
    : QDialog(parent), nickname_(new QLineEdit(this)), impresa_(new QPlainTextEdit(this)),
      bar_(new SoftKeyBar(kMenuBar, this)) {
    setObjectName(QString::number(kDialogId));
    setWindowTitle(tr("个人信息"));
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget(scroll);
    form_ = std::make_unique<ProfileForm>(page);
    nickname_->setObjectName(QString::number(kNickname));
    impresa_->setObjectName(QString::number(kImpresa));
    impresa_->setMaximumHeight(impresa_->fontMetrics().lineSpacing() * 3 + 12);
    form_->add_box(1119, tr("设置"));
    form_->add_row(1101, tr("昵称:"), nickname_);
    form_->add_row(1102, tr("心情短语:"), impresa_);
    form_->add_box(1120, tr("个人信息"));
    form_->add_value(1099, tr("Pellio号码:"), kServiceNumber);
    form_->add_value(1123, tr("手机号码:"), kMobile);
    form_->add_value(1103, tr("经验值:"), kScore);
    form_->add_profile_rows({1106, 1108, 1110, 1113, 1114, 1116, 1118},
                            {1105, 1107, 1109, 1111, 1112, 1115, 1117});
    scroll->setWidget(page);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll, 1);
    layout->addWidget(bar_);
    bar_->set_left(kModify, tr("修改"));
    bar_->set_right(kCancel, tr("取消"));
    connect(bar_, &SoftKeyBar::command, this, &CMyselfInfoDlg::command);

    form_->set_value(kServiceNumber, from_utf8(pl_get_usr_uid()));
    const PersonalInfo* own = pl_data_get_PersonalInfo();
    if (own != nullptr) {
        opening_nickname_ = from_utf8(own->nickname);
        opening_impresa_ = from_utf8(own->impresa);
        form_->set_value(kMobile, from_utf8(own->mobile_no));
    }
    nickname_->setText(opening_nickname_);
    impresa_->setPlainText(opening_impresa_);
    form_->show_profile(own);
    // The core asks the service once while the score is unknown; each tick looks again.
    score_timer_.setObjectName(QString::number(kScoreTimer));
    score_timer_.setInterval(1000);
    connect(&score_timer_, &QTimer::timeout, this, [this] {
        if (show_score()) {
            score_timer_.stop();
        }
    });
    if (!show_score()) {
        score_timer_.start();
    }
    resize(360, 480);
}

CMyselfInfoDlg::~CMyselfInfoDlg() = default;

bool CMyselfInfoDlg::show_score() {
    const int score = pl_get_usr_score();
    if (score < 0) {
        return false;
    }
    form_->set_value(kScore, QString::number(score));
    return true;
}

QString CMyselfInfoDlg::value(int control) const {
    if (const auto* label = findChild<QLabel*>(QString::number(control))) {
        return label->text();
    }
    return {};
}

void CMyselfInfoDlg::command(int id) {
    if (id == kCancel) {
        done(QDialog::Rejected);
        return;
    }
    if (id != kModify) {
        return;
    }
    if (nickname_->text() != opening_nickname_) {
        pl_set_user_nickname(nickname_->text().toUtf8().constData(), nullptr, nullptr);
    }
    if (impresa_->toPlainText() != opening_impresa_) {
        pl_set_user_impresa(impresa_->toPlainText().toUtf8().constData(), nullptr, nullptr);
    }
    done(QDialog::Accepted);
}
