/*
 * Builds the rows for one contact in the constructor and fills them through refresh(), which can
 * run again on the same widgets. A load also records the name and the list index it put on screen,
 * and modify() compares the widgets with these two records to choose which requests to send. The
 * account is looked up by id_ on each load, so no pointer to it is kept between calls.
 */
#include "dialogs/buddy_info_dialog.h"

#include "dialogs/profile_form.h"
#include "pellio/pellio.h"

#include <QComboBox>
#include <QLineEdit>

#include <cstdlib>

namespace {

QString from_utf8(const char* text) {
    return text != nullptr ? QString::fromUtf8(text) : QString();
}

} // namespace

CBuddyInfoDlg::CBuddyInfoDlg(int32_t id, QWidget* parent)
    : ProfileDialog(kDialogId, kMenuBar, tr("好友信息"), parent), id_(id),
      display_name_(new QLineEdit(this)), list_(new QComboBox(this)) {
    display_name_->setObjectName(QString::number(kDisplayName));
    list_->setObjectName(QString::number(kList));
    ProfileForm& rows = form();
    rows.add_box(1072, tr("设置"));
    rows.add_row(1055, tr("屏显名称:"), display_name_);
    rows.add_row(1071, tr("所属分组:"), list_);
    rows.add_box(1057, tr("个人信息"));
    rows.add_value(1062, tr("Pellio号码:"), kServiceNumber);
    rows.add_value(32866, tr("手机号码:"), kMobile);
    rows.add_value(1054, tr("昵称:"), kNickname);
    rows.add_value(1070, tr("心情短语:"), kImpresa);
    rows.add_value(1058, tr("姓名:"), kName);
    rows.add_profile_rows({1126, 1128, 1130, 1066, 200, 1064, 1132},
                          {1125, 1127, 1129, 1067, 1068, 1063, 1131});

    for (SList* node = pl_get_group(); node != nullptr; node = node->next) {
        if (const auto* list = static_cast<const BuddyList*>(node->data)) {
            // The id travels as the item's data, so refresh() and modify() work with list ids
            // while the combo box works with positions.
            list_->addItem(from_utf8(list->name), list->id);
        }
    }
    if (pl_is_pc_user_by_id(id_) != 0) {
        pl_update_account_info_by_id(id_); // a fresh profile comes as an event
    }
    // Shows what is stored now, without waiting for the request above.
    refresh();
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
    form().set_value(kServiceNumber, service_user ? QString::number(id_) : QString());
    QString mobile;
    // A contact that is no service user has its mobile number taken from the id, and its service
    // number row stays empty.
    if (!service_user) {
        char* original = pl_get_original_ID(id_);
        mobile = from_utf8(original);
        // from_utf8() has made its own copy by now, and the string is this caller's to release;
        // free() accepts null.
        free(original);
    } else if (info != nullptr) {
        mobile = from_utf8(info->mobile_no);
    }
    form().set_value(kMobile, mobile);
    form().set_value(kNickname, info != nullptr ? from_utf8(info->nickname) : QString());
    form().set_value(kImpresa, info != nullptr ? from_utf8(info->impresa) : QString());
    form().set_value(kName, info != nullptr ? from_utf8(info->name) : QString());
    form().show_profile(info);
    // findData() gives -1 when no item carries that id, and setting -1 leaves the combo box with
    // nothing selected.
    loaded_list_index_ = list_->findData(pl_get_account_group_id(account));
    list_->setCurrentIndex(loaded_list_index_);
}

void CBuddyInfoDlg::modify() {
    // Only what the user changed: a contact in no list is not moved to list 0.
    if (list_->currentIndex() >= 0 && list_->currentIndex() != loaded_list_index_) {
        pl_move_group_buddy_by_id(id_, list_->currentData().toInt(), nullptr, nullptr);
    }
    if (display_name_->text() != local_name_) {
        pl_set_buddyinfo(id_, display_name_->text().toUtf8().constData(), nullptr, nullptr);
    }
}
