/*
 * Runs the program from login to end on the GUI thread. The pump hands each session event to
 * dispatch(), which offers it to the login window while that is in use and to the main window once
 * it exists. An accepted login builds the main and chat windows in login_finished() and wires
 * their requests to dialogs. The endings meet in quit(), where ending_ both records the ending and
 * blocks a second one; start() and dispatch() check it too, so that the login window does not open
 * after the end.
 */
#include "shell/desktop_client.h"

#include "chat/history_viewer.h"
#include "dialogs/buddy_info_dialog.h"
#include "dialogs/find_buddy_dialog.h"
#include "dialogs/myself_info_dialog.h"
#include "mainwin/main_menu.h"
#include "widgets/focus_order.h"
#include "widgets/screen_room.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSystemTrayIcon>

// The session is built from the members, not the parameters: services has been moved from by then,
// and paths_, services_ and stream_ are declared before session_, so they exist first and outlive
// it.
DesktopClient::DesktopClient(const AppPaths& paths, LoginServices services, QObject* parent)
    : QObject(parent), paths_(paths), services_(std::move(services)),
      session_(std::make_unique<client::Session>(paths_, stream_, services_.session_services())),
      tray_check_([] { return QSystemTrayIcon::isSystemTrayAvailable(); }) {
    pump_ = std::make_unique<EventPump>(
        stream_, [this](client::SessionEvent& event) { dispatch(event); }, this);
    pump_->set_frame_done([this] {
        if (main_) {
            main_->frame_done();
        }
    });
    // One running client per user: the folder is locked before its login.
    if (!services_.claim_user) {
        // False, which makes the login window give up, comes only from a refused lock. A number
        // without a folder, or a folder that cannot be made, gives true and leaves the login to go
        // on.
        services_.claim_user = [this](const std::u16string& mobile) {
            const auto folder = paths_.user_folder(mobile);
            return !folder || !paths_.ensure_user_folder(mobile) || instance_lock_.claim(*folder);
        };
    }
    connect(&instance_lock_, &InstanceLock::raise_requested, this, [this] {
        if (main_) {
            main_->bring_forward();
        } else if (login_) {
            login_->raise();
            login_->activateWindow();
        }
    });
}

DesktopClient::~DesktopClient() {
    pump_.reset(); // no event reaches a window that goes
    // The windows go before the session they were given; the login window's destructor may still
    // call cancel_login() on it.
    main_.reset();
    chat_.reset();
    login_.reset();
    session_.reset();
}

namespace {

// Moves `window` so that its centre is `point`, kept on the screen there.
void centre_at(QWidget& window, const QPoint& point) {
    QRect frame = window.frameGeometry();
    frame.moveCenter(point);
    // Between screens screenAt() gives null and the frame is only centred.
    if (const QScreen* screen = QGuiApplication::screenAt(point)) {
        frame = ScreenRoom::moved_into(frame, screen->availableGeometry());
    }
    window.move(frame.topLeft());
}

} // namespace

void DesktopClient::start() {
    login_ = std::make_unique<CLoginDlg>(paths_, *session_, services_);
    connect(login_.get(), &QDialog::finished, this, &DesktopClient::login_finished);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        login_->adjustSize();
        centre_at(*login_, screen->availableGeometry().center());
    }
    // Bound for the tray with a remembered password: signed in without the
    // window, which shows only when that login fails.
    const client::UserSettings last_user(paths_, login_->chosen_mobile().toStdU16String());
    const bool bound_for_tray =
        !tray_rules::place(tray_check_(), last_user.option(settings_keys::kStartInTray) != 0,
                           minimized_)
             .window_at_start;
    if (bound_for_tray && login_->holds_remembered_password()) {
        login_->start_login();
        // start_login() can fail before it returns. With no network the attempt is already over,
        // and the window opens below to show why; when another client holds the user, the dialog
        // is rejected and login_finished() has set ending_, so nothing opens.
        if (login_->login_in_progress() || ending_) {
            return;
        }
    }
    login_->open();
}

void DesktopClient::dispatch(client::SessionEvent& event) {
    // On LoggedIn the login window accepts inside session_event(), which runs login_finished() at
    // once; main_ then exists below and receives that same event.
    if (login_ && (login_->isVisible() || login_->login_in_progress())) {
        login_->session_event(event);
        if (!login_->isVisible() && !login_->login_in_progress() && !login_->login_succeeded() &&
            !ending_) {
            login_->open(); // a login without the window failed: the user takes over
        }
    }
    if (main_) {
        main_->session_event(event);
    }
}

void DesktopClient::login_finished(int result) {
    if (result != QDialog::Accepted || ending_) {
        quit(Ending::AtOnce); // closed without a login: nothing to log out
        return;
    }
    main_ = std::make_unique<PlMainWin>(paths_, *session_);
    connect(main_.get(), &PlMainWin::end_requested, this, &DesktopClient::quit);
    chat_ = std::make_unique<CPlMsgDlgView>(*session_);
    main_->set_chat_link(chat_.get());
    connect(chat_.get(), &CPlMsgDlgView::seen, main_.get(), &PlMainWin::seen);
    connect(chat_.get(), &CPlMsgDlgView::back_requested, main_.get(), &PlMainWin::bring_forward);
    connect(chat_.get(), &CPlMsgDlgView::quit_requested, main_.get(),
            [this] { main_->command(main_menu::kLogOutAndExit); });
    connect(main_.get(), &PlMainWin::add_contact_requested, this, [this] {
        auto* dialog = new CFindBuddyDlg(*session_, main_.get());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        focus_order::return_on_close(dialog);
        dialog->open();
    });
    const auto open_info = [this](int32_t id) {
        // One at a time; an open one follows its contact's changes.
        if (info_) {
            // close() only schedules the deletion, so the old dialog still exists when info_ moves
            // to the new one; its later end does not clear info_.
            info_->close();
        }
        info_ = new CBuddyInfoDlg(*session_, id, main_.get());
        info_->setAttribute(Qt::WA_DeleteOnClose);
        focus_order::return_on_close(info_);
        info_->open();
    };
    connect(main_.get(), &PlMainWin::contact_info_requested, this, open_info);
    connect(chat_.get(), &CPlMsgDlgView::contact_info_requested, this, open_info);
    connect(main_.get(), &PlMainWin::contact_changed, this, [this](int32_t id) {
        if (info_ && info_->id() == id) {
            info_->refresh();
        }
    });
    connect(main_.get(), &PlMainWin::own_profile_requested, this, [this] {
        auto* dialog = new CMyselfInfoDlg(*session_, main_.get());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        focus_order::return_on_close(dialog);
        dialog->open();
    });
    connect(chat_.get(), &CPlMsgDlgView::history_requested, this,
            [this](int32_t id, const QString& name) {
                auto* viewer = new CPlMsgLogDlg(
                    session_->store(), id, name, chat_.get(),
                    QString::fromStdString(session_->contact_list().own().show_name));
                viewer->setAttribute(Qt::WA_DeleteOnClose);
                focus_order::return_on_close(viewer);
                viewer->open();
            });
    main_->set_close_hides([this] { return placement().close_hides_window; });
    main_->take_over();
    // Where the login window stood, so the window does not jump.
    main_->adjustSize();
    // The login window is kept after it closes, so its geometry can still be read; for a login
    // without the window it is the place start() gave it.
    centre_at(*main_, login_->frameGeometry().center());
    if (placement().window_at_start) {
        main_->show();
    }
}

tray_rules::Placement DesktopClient::placement() const {
    // Asked again each time: a tray can come and go with the desktop's panel.
    const auto settings = session_->settings();
    return tray_rules::place(
        tray_check_(), settings && settings->option(settings_keys::kStartInTray) != 0, minimized_);
}

void DesktopClient::stop() {
    quit(Ending::LogOut);
}

void DesktopClient::quit(Ending ending) {
    if (ending_) {
        return;
    }
    // Set before anything is hidden or logged out, so a call back into quit() from those steps
    // returns at once. Windows are hidden, not destroyed, since one of them may be emitting the
    // signal that led here.
    ending_ = ending;
    if (main_) {
        main_->dismiss_notifications();
        main_->hide();
    }
    if (chat_) {
        chat_->hide();
    }
    if (login_) {
        login_->hide();
    }
    if (ending == Ending::LogOut) {
        session_->logout();
    }
    emit finished(ending);
}
