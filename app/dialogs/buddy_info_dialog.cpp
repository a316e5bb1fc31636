/*
 * Lays out one contact's profile, fills it from the session's contact list and sends back a
 * changed name or group. The constructor builds the rows first and then calls refresh(), which
 * also records the name and list index it loaded. modify() runs on the left soft key or Enter,
 * just before the dialog closes, and compares the editors with those two records, so refresh()
 * must keep them in step with what it shows.
 */
#include "dialogs/buddy_info_dialog.h"

#include "dialogs/profile_form.h"
#include "session/session.h"

#include <QComboBox>
#include <QLineEdit>

namespace {

QString text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

} // namespace

CBuddyInfoDlg::CBuddyInfoDlg(client::Session& session, int32_t id, QWidget* parent)
    : ProfileDialog(kDialogId, kMenuBar, tr("好友信息"), parent), session_(session), id_(id),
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
    // Values first, in the field order of ProfileIds, then their labels in the same order: 1126 is
    // the birthday's value and 1125 its label. A swapped pair would still compile and show under
    // the wrong label.
    rows.add_profile_rows({1126, 1128, 1130, 1066, 200, 1064, 1132},
                          {1125, 1127, 1129, 1067, 1068, 1063, 1131});

    for (const client::BuddyListValue& list : session_.contact_list().lists()) {
        // The list's id travels as item data: refresh() finds the contact's list by it and
        // modify() sends it, so the index need not equal the id.
        list_->addItem(text(list.name), list.id);
    }
    if (session_.contacts().is_service_number(id_)) {
        session_.contacts().refresh_profile(id_); // a fresh profile comes as a change
    }
    refresh();
    display_name_->setFocus(); // F2 on the contact tree comes here to rename
}

void CBuddyInfoDlg::refresh() {
    const auto contact = session_.contact_list().contact(id_);
    // With the contact gone, the shown values and the two records stay as they were.
    if (contact == nullptr) {
        return;
    }
    const client::Profile* info = contact->profile.get();
    local_name_ = text(contact->local_name);
    display_name_->setText(local_name_);
    form().set_value(kServiceNumber, contact->service_user ? QString::number(id_) : QString());
    QString mobile;
    // Without a service account the number is the contact's own; otherwise it comes from the
    // profile and stays empty until there is one.
    if (!contact->service_user) {
        mobile = text(contact->number);
    } else if (info != nullptr) {
        mobile = text(info->mobile_no);
    }
    form().set_value(kMobile, mobile);
    form().set_value(kNickname, info != nullptr ? text(info->nickname) : QString());
    form().set_value(kImpresa, info != nullptr ? text(info->impresa) : QString());
    form().set_value(kName, info != nullptr ? text(info->name) : QString());
    form().show_profile(info);
    // findData() gives -1 for a list not among the items, which leaves the box with nothing
    // chosen.
    loaded_list_index_ = list_->findData(contact->list);
    list_->setCurrentIndex(loaded_list_index_);
}

void CBuddyInfoDlg::modify() {
    // Only what the user changed: a contact in no list is not moved to list 0.
    if (list_->currentIndex() >= 0 && list_->currentIndex() != loaded_list_index_) {
        session_.contacts().move(id_, list_->currentData().toInt());
    }
    if (display_name_->text() != local_name_) {
        session_.contacts().rename(id_, display_name_->text().toStdString());
    }
}
