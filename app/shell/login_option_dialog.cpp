#include "shell/login_option_dialog.h"

#include "settings/ini_wr.h"
#include "settings/settings_keys.h"
#include "shell/user_list.h"
#include "widgets/focus_order.h"
#include "widgets/screen_room.h"
#include "widgets/soft_key_bar.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

constexpr int kMobileLength = 11;
constexpr int kServiceNumberLength = 9;

} // namespace

CLoginOptionDlg::CLoginOptionDlg(const AppPaths& paths, QWidget* parent)
    : QDialog(parent), paths_(paths), mobile_(new QComboBox(this)), number_(new QLineEdit(this)),
      status_(id_label(kStatus, QString(), this)) {
    setObjectName(QString::number(kDialogId));
    ScreenRoom::keep(this); // never larger than a small screen
    setWindowTitle(tr("高级设置"));
    QLabel* explanation =
        id_label(kExplanation,
                 tr("手动添加或修改手机号码与Pellio号码之间的对应关系，请不要设置错误。"), this);
    explanation->setWordWrap(true);
    mobile_->setObjectName(QString::number(kMobile));
    mobile_->setEditable(true);
    mobile_->setInsertPolicy(QComboBox::NoInsert);
    mobile_->lineEdit()->setMaxLength(kMobileLength);
    number_->setObjectName(QString::number(kNumber));
    status_->setWordWrap(true);

    auto* bar = new SoftKeyBar(kBar, this);
    bar->set_left(kSave, tr("修改"));
    bar->set_right(kCancel, tr("取消"));
    connect(bar, &SoftKeyBar::command, this, [this](int id) {
        if (id == kSave) {
            save();
        } else if (id == kCancel) {
            reject();
        }
    });

    auto* fields = new QFormLayout;
    fields->addRow(id_label(kMobileLabel, tr("手机号码:"), this), mobile_);
    fields->addRow(id_label(kNumberLabel, tr("Pellio号码:"), this), number_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(explanation);
    layout->addLayout(fields);
    layout->addWidget(status_);
    layout->addStretch();
    layout->addWidget(bar);
    setMinimumSize(340, 240);
    mobile_->setAccessibleDescription(tr("11 位手机号码"));
    number_->setAccessibleDescription(tr("9 位Pellio号码"));
    focus_order::label_fields(this, {{kMobileLabel, mobile_}, {kNumberLabel, number_}});
    focus_order::follow_layout(this);

    fill_user_list(mobile_, paths_);
    load_mapping();
    connect(mobile_, &QComboBox::currentIndexChanged, this, &CLoginOptionDlg::load_mapping);
}

// Leaves the number field as it stands when the list is empty, the text is not 11 characters long
// or no settings file path results.
void CLoginOptionDlg::load_mapping() {
    const std::u16string mobile = mobile_->currentText().toStdU16String();
    const auto file = paths_.user_settings_file(mobile);
    if (mobile_->count() == 0 || mobile.size() != kMobileLength || !file) {
        return;
    }
    number_->setText(QString::fromStdU16String(ini_value(mobile, settings_keys::kPellioId, *file)));
}

void CLoginOptionDlg::save() {
    const QString mobile = mobile_->currentText().left(kMobileLength);
    const QString number = number_->text();
    if (mobile.size() != kMobileLength || !is_mobile_number(mobile.toStdU16String())) {
        status_->setText(tr("请输入正确的手机号码"));
        return;
    }
    // Digits only, as the login field takes: anything else fails the next login.
    if (!number.isEmpty() &&
        (number.size() != kServiceNumberLength || !all_digits(number.toStdU16String()))) {
        status_->setText(tr("请输入正确的Pellio号码"));
        return;
    }
    saved_mobile_ = mobile;
    changed_ = true;
    IniWR ini;
    const std::u16string section = mobile.toStdU16String();
    ini.WriteString(settings_keys::kOptionSection, settings_keys::kLastUser, section,
                    paths_.global_settings_file());
    if (paths_.ensure_user_folder(section)) {
        ini.WriteString(section, settings_keys::kPellioId, number.toStdU16String(),
                        *paths_.user_settings_file(section));
    }
    accept();
}
