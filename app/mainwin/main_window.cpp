#include "mainwin/main_window.h"

#include "pellio/pellio.h"
#include "platform/core_bridge.h"
#include "settings/ini_wr.h"
#include "shell/about_dialog.h"
#include "shell/soft_key_bar.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QVBoxLayout>

namespace {

constexpr settings_keys::Option kOptions[] = {
    settings_keys::kSound,   settings_keys::kVibrate,          settings_keys::kOnline,
    settings_keys::kSilence, settings_keys::kShieldQunMessage, settings_keys::kLongSms,
};

QString from_utf8(const char* text) {
    return text != nullptr ? QString::fromUtf8(text) : QString();
}

} // namespace

PlMainWin::PlMainWin(const AppPaths& paths, CoreBridge& bridge, LoginServices login_services,
                     QWidget* parent)
    : QDialog(parent), paths_(paths), bridge_(bridge), login_services_(std::move(login_services)),
      header_(new QLabel(this)), impresa_(new QLabel(this)), bar_(new SoftKeyBar(kMenuBar, this)) {
    setObjectName(QString::number(kDialogId));
    setWindowTitle(QStringLiteral("LibPellio"));
    header_->setObjectName(QString::number(kHeader));
    impresa_->setObjectName(QString::number(kImpresa));
    impresa_->setWordWrap(true);
    QFont name_font = header_->font();
    name_font.setBold(true);
    name_font.setPointSizeF(name_font.pointSizeF() * 1.15);
    header_->setFont(name_font);
    impresa_->setForegroundRole(QPalette::PlaceholderText); // the mood line, quieter
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(header_);
    layout->addWidget(impresa_);
    layout->addStretch();
    layout->addWidget(bar_);
    bar_->set_right_title(tr("菜单"));
    bar_->add_right(kAbout, tr("关于"));
    bar_->right_menu()->addSeparator();
    bar_->add_right(kLogOutAndExit, tr("注销并退出"));
    bar_->add_right(kMinimize, tr("最小化"));
    connect(bar_, &SoftKeyBar::command, this, &PlMainWin::command);
    bar_->hide(); // the menu bar comes with the signed-in user
    setMinimumSize(340, 480);
}

bool PlMainWin::open_after_login() {
    {
        CLoginDlg login(paths_, bridge_, login_services_, this);
        login.exec();
        if (!login.login_succeeded()) {
            ending_ = Ending::AtOnce;
            return false;
        }
        logged_in_ = true;
        const PersonalInfo* own = pl_data_get_PersonalInfo();
        nickname_ = own != nullptr ? from_utf8(own->nickname) : QString();
        impresa_text_ = own != nullptr ? from_utf8(own->impresa) : QString();
        const QString profile_mobile = own != nullptr ? from_utf8(own->mobile_no) : QString();
        folder_ = !profile_mobile.isEmpty() ? profile_mobile : login.mobile_number();
        own_id_ = login.service_number().toInt();
    }
    load_options();
    pl_set_longsms(option(settings_keys::kLongSms));
    pl_set_system_msg_cb(&CoreBridge::callback, &bridge_);
    connect(&bridge_, &CoreBridge::event, this,
            [this](int code, qintptr, qintptr) { core_event(code); });

    bar_->show();
    show_header();

    const auto database = paths_.user_database(folder_.toStdU16String());
    if (!database || !paths_.ensure_user_folder(folder_.toStdU16String()) ||
        store_.init(*database) != 1) {
        QMessageBox::critical(this, QStringLiteral("LibPellio"), database_failure_text());
        ending_ = Ending::AtOnce;
        return false;
    }
    return true;
}

QString PlMainWin::database_failure_text() {
    return tr("打开数据库文件失败，程序将退出！");
}

int PlMainWin::option(const settings_keys::Option& option) const {
    const auto found = options_.find(option.key);
    return found != options_.end() ? found->second : option.fallback;
}

void PlMainWin::load_options() {
    const auto file = paths_.user_settings_file(folder_.toStdU16String());
    IniWR ini;
    for (const settings_keys::Option& entry : kOptions) {
        options_[entry.key] =
            file ? ini.GetInt(settings_keys::kOptionSection, entry.key, entry.fallback, *file)
                 : entry.fallback;
    }
}

QString PlMainWin::state_suffix(int state, bool logged_in) {
    if (!logged_in) {
        return tr(" (脱机)");
    }
    switch (state) {
    case 0:
    case PL_STATE_ONLINE:
        return tr(" (在线)");
    case PL_STATE_BUSY:
        return tr(" (忙碌)");
    case PL_STATE_OFFLINE:
        return tr(" (隐身)");
    case PL_STATE_AWAY:
        return tr(" (离开)");
    default:
        return QString();
    }
}

QString PlMainWin::header_line() const {
    return header_->text();
}

void PlMainWin::show_header() {
    header_->setText(nickname_ + state_suffix(pl_get_user_state(), logged_in_));
    impresa_->setText(impresa_text_);
}

void PlMainWin::command(int id) {
    switch (id) {
    case kAbout: {
        CAbout about(this);
        about.exec();
        break;
    }
    case kLogOutAndExit:
        // The name promises a logout; without it the service would keep the
        // user online until the registration expires.
        end(Ending::LogOut);
        break;
    case kMinimize:
        showMinimized();
        break;
    default:
        break;
    }
}

void PlMainWin::core_event(int code) {
    if (code == PL_LOGGED_IN_ELSEWHERE) {
        end(Ending::AtOnce);
    }
}

void PlMainWin::end(Ending ending) {
    ending_ = ending;
    done(Rejected);
}

void PlMainWin::closeEvent(QCloseEvent* event) {
    hide();
    QDialog::closeEvent(event);
}

void PlMainWin::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Cancel: minimized first, then the program ends with a logout.
        showMinimized();
        end(Ending::LogOut);
        return;
    }
    QDialog::keyPressEvent(event);
}
