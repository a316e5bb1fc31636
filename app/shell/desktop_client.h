// The desktop program while the core runs: the client session, the pump
// that brings its events to the GUI thread, the login window and then the
// main window. Every way of ending goes through one quit path, which closes
// every window (logging out first when the ending asks for it) and reports
// the end once.
#pragma once

#include "chat/chat_view.h"
#include "dialogs/buddy_info_dialog.h"
#include "events/event_stream.h"
#include "mainwin/main_window.h"
#include "platform/cursor_rest.h"
#include "platform/event_pump.h"
#include "platform/instance_lock.h"
#include "session/session.h"
#include "settings/app_paths.h"
#include "shell/login_dialog.h"
#include "shell/tray_rules.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class DesktopClient : public QObject {
    Q_OBJECT
public:
    using Ending = PlMainWin::Ending;

    // The core must run (pl_init) for as long as this object lives.
    DesktopClient(const AppPaths& paths, LoginServices services = LoginServices::real(),
                  QObject* parent = nullptr);
    ~DesktopClient() override;

    // Opens the login window; the main window follows a login.
    void start();
    // Ends the program the normal way when asked from outside (a stop
    // signal): logged out, the history written.
    void stop();

    // --minimized: once signed in, this run lives in the tray (where there is one).
    void set_minimized(bool minimized) { minimized_ = minimized; }
    // Whether the desktop has a tray; tests stand in for the desktop.
    void set_tray_check(std::function<bool()> check) { tray_check_ = std::move(check); }

    client::Session& session() { return *session_; }
    // The session's events not yet taken by the windows.
    const client::EventStream& events() const { return stream_; }
    CLoginDlg* login_window() const { return login_.get(); }
    PlMainWin* main_window() const { return main_.get(); }
    CPlMsgDlgView* chat_window() const { return chat_.get(); }
    std::optional<Ending> ending() const { return ending_; }

signals:
    // Once, when the program is to end.
    void finished(DesktopClient::Ending ending);

private:
    void dispatch(client::SessionEvent& event);
    void login_finished(int result);
    void quit(Ending ending);
    tray_rules::Placement placement() const;

    AppPaths paths_;
    LoginServices services_;
    client::EventStream stream_;
    std::unique_ptr<client::Session> session_;
    std::unique_ptr<CLoginDlg> login_;
    std::unique_ptr<PlMainWin> main_;
    std::unique_ptr<CPlMsgDlgView> chat_;
    QPointer<CBuddyInfoDlg> info_; // the open contact information, if any
    std::unique_ptr<EventPump> pump_;
    InstanceLock instance_lock_{this};
    CursorRest cursor_rest_{std::chrono::seconds(10), this}; // an idle window sleeps
    std::optional<Ending> ending_;
    bool minimized_ = false;
    std::function<bool()> tray_check_;
};
