#include "shell/login_dialog.h"

#include "pellio/pellio.h"
#include "shell/soft_key_bar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kMobileLength = 11;

struct EventText {
    int code;
    const char* text;
    bool final_failure;
};

// The core's login events as the user reads them.
constexpr EventText kEventTexts[] = {
    {PL_LOGIN_CONNECTING, QT_TRANSLATE_NOOP("CLoginDlg", "正在连接服务器"), false},
    {PL_LOGIN_AUTHENTICATING, QT_TRANSLATE_NOOP("CLoginDlg", "正在验证用户名和密码"), false},
    {PL_REGISTERED, QT_TRANSLATE_NOOP("CLoginDlg", "验证用户名和密码成功"), false},
    {PL_LOGIN_AUTH_FAILED, QT_TRANSLATE_NOOP("CLoginDlg", "登陆失败"), true},
    {PL_LOGIN_NETWORK_ERROR, QT_TRANSLATE_NOOP("CLoginDlg", "网络错误"), true},
    {PL_LOGIN_UNKNOWN_ERROR, QT_TRANSLATE_NOOP("CLoginDlg", "登陆出现未知错误"), true},
    {PL_LOGIN_BAD_ID, QT_TRANSLATE_NOOP("CLoginDlg", "用户名错误"), true},
    {PL_LOGIN_LOADING_CONTACTS, QT_TRANSLATE_NOOP("CLoginDlg", "正在获取联系人列表"), false},
    {PL_CONTACT_LIST_LOADED, QT_TRANSLATE_NOOP("CLoginDlg", "获取联系人列表成功"), false},
    {PL_CONTACT_LIST_FAILED, QT_TRANSLATE_NOOP("CLoginDlg", "获取联系人列表失败"), true},
    {PL_LOGIN_LOADING_CONTACT_INFO, QT_TRANSLATE_NOOP("CLoginDlg", "正在获取联系人信息"), false},
    {PL_PRESENCE_SUBSCRIBED, QT_TRANSLATE_NOOP("CLoginDlg", "获取联系人信息成功 "), false},
    {PL_LOGIN_DONE, QT_TRANSLATE_NOOP("CLoginDlg", "登陆成功"), false},
};

const EventText* event_text(int code) {
    for (const EventText& known : kEventTexts) {
        if (known.code == code) {
            return &known;
        }
    }
    return nullptr;
}

QLabel* label(int id, const QString& text, QWidget* parent) {
    auto* made = new QLabel(text, parent);
    made->setObjectName(QString::number(id));
    return made;
}

} // namespace

CLoginDlg::CLoginDlg(QWidget* parent)
    : QDialog(parent), mobile_(new QComboBox(this)), password_(new QLineEdit(this)),
      network_(new QComboBox(this)), remember_(new QCheckBox(tr("记住密码"), this)),
      invisible_(new QCheckBox(tr("隐身登录"), this)), status_(label(kStatus, "", this)),
      login_button_(new QPushButton(tr("登录"), this)), idle_bar_(new SoftKeyBar(kIdleBar, this)),
      busy_bar_(new SoftKeyBar(kBusyBar, this)) {
    setObjectName(QString::number(kDialogId));
    setWindowTitle(QStringLiteral("LibPellio"));
    mobile_->setObjectName(QString::number(kMobile));
    mobile_->setEditable(true);
    mobile_->setInsertPolicy(QComboBox::NoInsert);
    mobile_->lineEdit()->setMaxLength(kMobileLength);
    password_->setObjectName(QString::number(kPassword));
    password_->setEchoMode(QLineEdit::Password);
    network_->setObjectName(QString::number(kNetwork));
    remember_->setObjectName(QString::number(kRemember));
    invisible_->setObjectName(QString::number(kInvisible));
    status_->setWordWrap(true);
    login_button_->setObjectName(QString::number(kLoginButton));
    login_button_->setDefault(true);
    // Logging in is done from the soft key; the button only answers Enter.
    login_button_->setFixedHeight(0);

    idle_bar_->set_left(kLogin, tr("登录"));
    idle_bar_->set_right_title(tr("选项"));
    QAction* remember_item = idle_bar_->add_right(kRememberItem, tr("记住密码"));
    QAction* invisible_item = idle_bar_->add_right(kInvisibleItem, tr("隐身登录"));
    remember_item->setCheckable(true);
    invisible_item->setCheckable(true);
    idle_bar_->add_right(kAdvanced, tr("高级设置"));
    idle_bar_->right_menu()->addSeparator();
    idle_bar_->add_right(kExit, tr("退出"));
    connect(idle_bar_->right_menu(), &QMenu::aboutToShow, this,
            [this, remember_item, invisible_item] {
                remember_item->setChecked(remember_->isChecked());
                invisible_item->setChecked(invisible_->isChecked());
            });
    busy_bar_->set_left(kCancel, tr("取消登录"));
    connect(idle_bar_, &SoftKeyBar::command, this, &CLoginDlg::command);
    connect(busy_bar_, &SoftKeyBar::command, this, &CLoginDlg::command);
    connect(login_button_, &QPushButton::clicked, this, &CLoginDlg::start_login);

    auto* fields = new QFormLayout;
    fields->addRow(label(kMobileLabel, tr("手机号码:"), this), mobile_);
    fields->addRow(label(kPasswordLabel, tr("登录密码:"), this), password_);
    fields->addRow(label(kNetworkLabel, tr("网络链接:"), this), network_);
    auto* options = new QHBoxLayout;
    options->addWidget(remember_);
    options->addWidget(invisible_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(options);
    layout->addWidget(status_);
    layout->addStretch();
    layout->addWidget(login_button_);
    layout->addWidget(idle_bar_);
    layout->addWidget(busy_bar_);
    show_idle_bar(true);
    // A phone-sized window on the desktop; the layout grows with it.
    setMinimumSize(340, 300);
}

QString CLoginDlg::status_text(int code) {
    const EventText* known = event_text(code);
    return known != nullptr ? tr(known->text) : QString();
}

bool CLoginDlg::is_final_failure(int code) {
    const EventText* known = event_text(code);
    return known != nullptr && known->final_failure;
}

QString CLoginDlg::status() const {
    return status_->text();
}

void CLoginDlg::show_idle_bar(bool idle) {
    idle_bar_->setVisible(idle);
    busy_bar_->setVisible(!idle);
}

void CLoginDlg::end_attempt(const QString& text) {
    in_progress_ = false;
    show_idle_bar(true);
    status_->setText(text);
}

void CLoginDlg::command(int id) {
    switch (id) {
    case kLogin:
        start_login();
        break;
    case kRememberItem:
        remember_->setChecked(!remember_->isChecked());
        break;
    case kInvisibleItem:
        invisible_->setChecked(!invisible_->isChecked());
        break;
    case kExit:
        if (in_progress_) {
            pl_cancel_login();
            in_progress_ = false;
        }
        reject();
        break;
    default:
        break;
    }
}

void CLoginDlg::start_login() {
    if (in_progress_) {
        return;
    }
    in_progress_ = true;
    succeeded_ = false;
    const QString mobile = mobile_->currentText().left(kMobileLength);
    if (mobile.isEmpty()) {
        end_attempt(tr("请输入手机号码"));
    } else if (mobile.size() != kMobileLength) {
        end_attempt(tr("请输入正确的手机号码"));
    } else if (password_->text().isEmpty()) {
        end_attempt(tr("请输入密码"));
    } else {
        emit login_requested(mobile, password_->text());
    }
}

void CLoginDlg::core_event(int code) {
    const QString text = status_text(code);
    if (text.isEmpty()) {
        return;
    }
    if (is_final_failure(code)) {
        end_attempt(text);
        return;
    }
    status_->setText(text);
    if (code == PL_LOGIN_DONE) {
        succeeded_ = true;
        in_progress_ = false;
        accept();
    }
}
