#include "mainwin/main_window.h"

#include "pellio/pellio.h"
#include "platform/notification_bubble.h"
#include "platform/sound.h"
#include "platform/vibration.h"
#include "session/notification_rules.h"
#include "shell/about_dialog.h"
#include "shell/soft_key_bar.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QVBoxLayout>

namespace {

QString from_utf8(const char* text) {
    return text != nullptr ? QString::fromUtf8(text) : QString();
}

// Embedded waves, used when the application directory has no file.
constexpr int kMessageWave = 168;
constexpr int kOnlineWave = 176;

} // namespace

PlMainWin::PlMainWin(const AppPaths& paths, client::Session& session, QWidget* parent)
    : QDialog(parent), paths_(paths), session_(session), reconnecting_(new QLabel(this)),
      header_(new QLabel(this)), impresa_(new QLabel(this)), unread_label_(new QLabel(this)),
      bar_(new SoftKeyBar(kMenuBar, this)), bubble_(new NotificationBubble()),
      sound_(new Sound(this)) {
    setObjectName(QString::number(kDialogId));
    setWindowTitle(QStringLiteral("LibPellio"));
    reconnecting_->setObjectName(QString::number(kReconnecting));
    reconnecting_->setText(tr("网络错误,正在重连服务器..."));
    reconnecting_->setStyleSheet(QStringLiteral("color: #b3261e; font-weight: bold;"));
    reconnecting_->hide();
    header_->setObjectName(QString::number(kHeader));
    impresa_->setObjectName(QString::number(kImpresa));
    impresa_->setWordWrap(true);
    unread_label_->setObjectName(QString::number(kUnread));
    unread_label_->hide();
    QFont name_font = header_->font();
    name_font.setBold(true);
    name_font.setPointSizeF(name_font.pointSizeF() * 1.15);
    header_->setFont(name_font);
    impresa_->setForegroundRole(QPalette::PlaceholderText); // the mood line, quieter
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(reconnecting_);
    layout->addWidget(header_);
    layout->addWidget(impresa_);
    layout->addWidget(unread_label_);
    layout->addStretch();
    layout->addWidget(bar_);
    bar_->set_right_title(tr("菜单"));
    bar_->add_right(kAbout, tr("关于"));
    bar_->right_menu()->addSeparator();
    bar_->add_right(kLogOutAndExit, tr("注销并退出"));
    bar_->add_right(kMinimize, tr("最小化"));
    connect(bar_, &SoftKeyBar::command, this, &PlMainWin::command);
    connect(bubble_, &NotificationBubble::command, this, [this](int id) {
        if (id == NotificationBubble::kView || id == NotificationBubble::kActivated) {
            showNormal();
            raise();
            activateWindow();
        }
        bubble_->remove();
    });
    setMinimumSize(340, 480);
}

PlMainWin::~PlMainWin() {
    delete bubble_; // a top-level window of its own
}

void PlMainWin::take_over() {
    logged_in_ = true;
    const PersonalInfo* own = pl_data_get_PersonalInfo();
    nickname_ = own != nullptr ? from_utf8(own->nickname) : QString();
    impresa_text_ = own != nullptr ? from_utf8(own->impresa) : QString();
    folder_ = QString::fromStdU16String(session_.folder());
    own_id_ = session_.own_id();
    show_header();
}

QString PlMainWin::database_failure_text() {
    return tr("打开数据库文件失败，程序将退出！");
}

QString PlMainWin::elsewhere_text() {
    return tr("您已经在其它地方登录，程序将退出！");
}

int PlMainWin::option(const settings_keys::Option& option) const {
    const auto settings = session_.settings();
    return settings ? settings->option(option) : option.fallback;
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

void PlMainWin::session_event(const client::SessionEvent& event) {
    using namespace client;
    if (const auto* changed = std::get_if<SessionStateChanged>(&event)) {
        switch (changed->state) {
        case SessionState::Reconnecting:
            logged_in_ = false;
            reconnecting_->show();
            show_header();
            break;
        case SessionState::LoggedIn:
            logged_in_ = true;
            reconnecting_->hide();
            show_header();
            break;
        case SessionState::Ended:
            fatal_box(elsewhere_text());
            break;
        default:
            break;
        }
    } else if (const auto* step = std::get_if<LoginStep>(&event)) {
        if (step->kind == LoginStepKind::StoreFailed) {
            fatal_box(database_failure_text());
        }
    } else if (const auto* message = std::get_if<MessageStored>(&event)) {
        arrived(*message);
    } else if (const auto* notice = std::get_if<Notification>(&event)) {
        announce(*notice);
    } else if (const auto* core = std::get_if<CoreEvent>(&event)) {
        const int code = event_code(*core);
        if (code == PL_STATE_SET || code == PL_NICKNAME_SET || code == PL_IMPRESA_SET) {
            take_over(); // the own profile changed: the header follows
        }
    }
}

void PlMainWin::arrived(const client::MessageStored&) {
    // Until the chat window shows them, arrivals are counted here.
    ++unread_;
    unread_label_->setText(tr("%n 条未读消息", nullptr, unread_));
    unread_label_->show();
}

void PlMainWin::announce(const client::Notification& notice) {
    ++announcements_;
    const client::NotificationAction action =
        client::notification_action(notice, QApplication::activeWindow() != nullptr);
    if (action.bubble) {
        const QString name = QString::fromStdU16String(notice.name);
        if (!bubble_->is_shown()) {
            bubble_->show_or_update(
                tr("收到来自 %1 的Pellio消息").arg(name),
                QStringLiteral("<html><body><form method=\"POST\" action=>%1</body></html>")
                    .arg(tr("<font color=\"#0000FF\"><b>为了保护个人隐私，这里不会直接显示消息，"
                            "请自行点击查看。</b></font>")));
        } else {
            bubble_->show_or_update(
                tr("LibPellio提醒"),
                QStringLiteral("<html><body><form method=\"POST\" action=>%1</body></html>")
                    .arg(tr("收到 %1 条消息！").arg(unread_)));
        }
    }
    if (action.vibrate_ms > 0) {
        vibrate(this, action.vibrate_ms);
    }
    if (action.sound) {
        const bool online = notice.kind == client::NotificationKind::Online;
        const char* file = online                                             ? "online.wav"
                           : notice.kind == client::NotificationKind::Message ? "message.wav"
                                                                              : "qun.wav";
        sound_->play(paths_.application_directory() / file, online ? kOnlineWave : kMessageWave);
    }
}

void PlMainWin::fatal_box(const QString& text) {
    if (ending_) {
        return;
    }
    ending_ = true;
    // Shown without a loop of its own; its end is the program's end.
    auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("LibPellio"), text,
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this] { emit end_requested(Ending::AtOnce); });
    box->open();
}

void PlMainWin::command(int id) {
    switch (id) {
    case kAbout: {
        auto* about = new CAbout(this);
        about->setAttribute(Qt::WA_DeleteOnClose);
        about->open();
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

void PlMainWin::end(Ending ending) {
    if (!ending_) {
        ending_ = true;
        emit end_requested(ending);
    }
}

void PlMainWin::closeEvent(QCloseEvent* event) {
    hide();
    bubble_->remove();
    event->accept();
    end(Ending::LogOut);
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
