#include "dialogs/buddy_info_dialog.h"

#include "dialogs/profile_form.h"
#include "pellio/pellio.h"
#include "shell/soft_key_bar.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cstdlib>

namespace {

QString from_utf8(const char* text) {
    return text != nullptr ? QString::fromUtf8(text) : QString();
}

} // namespace

CBuddyInfoDlg::CBuddyInfoDlg(int32_t id, QWidget* parent)
    : QDialog(parent), id_(id), display_name_(new QLineEdit(this)), list_(new QComboBox(this)),
      bar_(new SoftKeyBar(kMenuBar, this)) {
    setObjectName(QString::number(kDialogId));
    setWindowTitle(tr("好友信息"));
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget(scroll);
    form_ = std::make_unique<ProfileForm>(page);
    display_name_->setObjectName(QString::number(kDisplayName));
    list_->setObjectName(QString::number(kList));
    form_->add_box(1072, tr("设置"));
    form_->add_row(1055, tr("屏显名称:"), display_name_);
    form_->add_row(1071, tr("所属分组:"), list_);
    form_->add_box(1057, tr("个人信息"));
    form_->add_value(1062, tr("Pellio号码:"), kServiceNumber);
    form_->add_value(32866, tr("手机号码:"), kMobile);
    form_->add_value(1054, tr("昵称:"), kNickname);
    form_->add_value(1070, tr("心情短语:"), kImpresa);
    form_->add_value(1058, tr("姓名:"), kName);
    form_->add_profile_rows({1126, 1128, 1130, 1066, 200, 1064, 1132},
                            {1125, 1127, 1129, 1067, 1068, 1063, 1131});
    scroll->setWidget(page);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll, 1);
    layout->addWidget(bar_);
    bar_->set_left(kModify, tr("修改"));
    bar_->set_right(kCancel, tr("取消"));
    connect(bar_, &SoftKeyBar::command, this, &CBuddyInfoDlg::command);

    for (SList* node = pl_get_group(); node != nullptr; node = node->next) {
        if (const auto* list = static_cast<const BuddyList*>(node->data)) {
            list_->addItem(from_utf8(list->name), list->id);
        }
    }
    if (pl_is_pc_user_by_id(id_) != 0) {
        pl_update_account_info_by_id(id_); // a fresh profile comes as an event
    }
    refresh();
    resize(360, 480);
}

CBuddyInfoDlg::~CBuddyInfoDlg() = default;

QString CBuddyInfoDlg::value(int control) const {
    if (const auto* label = findChild<QLabel*>(QString::number(control))) {
        return label->text();
    }
    return {};
}

void CBuddyInfoDlg::refresh() {
    const Account* account = pl_get_account_by_id(id_);
    if (account == nullptr) {
        return;
    }
    const PersonalInfo* info = account->personal_info;
    local_name_ = from_utf8(account->local_name);
    display_name_->setText(local_name_);
    const bool service_user = pl_is_pc_user_by_id(id_) != 0;
    form_->set_value(kServiceNumber, service_user ? QString::number(id_) : QString());
    QString mobile;
    if (!service_user) {
        char* original = pl_get_original_ID(id_);
        mobile = from_utf8(original);
        free(original);
    } else if (info != nullptr) {
        mobile = from_utf8(info->mobile_no);
    }
    form_->set_value(kMobile, mobile);
    form_->set_value(kNickname, info != nullptr ? from_utf8(info->nickname) : QString());
    form_->set_value(kImpresa, info != nullptr ? from_utf8(info->impresa) : QString());
    form_->set_value(kName, info != nullptr ? from_utf8(info->name) : QString());
    form_->show_profile(info);
    loaded_list_index_ = list_->findData(pl_get_account_group_id(account));
    list_->setCurrentIndex(loaded_list_index_);
}

void CBuddyInfoDlg::command(int id) {
    if (id == kCancel) {
        done(QDialog::Rejected);
        return;
    }
    if (id != kModify) {
        return;
    }
    // Only what the user changed: a contact in no list is not moved to list 0.
    if (list_->currentIndex() >= 0 && list_->currentIndex() != loaded_list_index_) {
        pl_move_group_buddy_by_id(id_, list_->currentData().toInt(), nullptr, nullptr);
    }
    if (display_name_->text() != local_name_) {
        pl_set_buddyinfo(id_, display_name_->text().toUtf8().constData(), nullptr, nullptr);
    }
    done(QDialog::Accepted);
}
