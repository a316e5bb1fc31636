// The login window: the known users, the password, the network list, two
// options, and the status texts of the client session's login road (the
// network wait, the HTTPS sign-in and the core's login run off the GUI
// thread; the window never freezes during a login, and cancel ends the road
// at whatever step it is).
#pragma once

#include "events/session_event.h"
#include "platform/connection_manager.h"
#include "session/session.h"
#include "settings/app_paths.h"
#include "signin/sign_in.h"

#include <QDialog>
#include <QString>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class PacedStatus;
class SoftKeyBar;

// What the login road needs from the machine; tests hand in their own.
struct LoginServices {
    ConnectionManager connections;
    // Mobile number and password (UTF-8) to the service number; runs off
    // the GUI thread and ends early when `cancel` is set.
    std::function<SignInResult(const std::string& mobile, const std::string& password,
                               const std::atomic<bool>& cancel)>
        sign_in;
    std::filesystem::path key_file; // the remembered password's protection key
    // After a lost connection: one attempt at once, then one per interval.
    std::chrono::milliseconds relogin_interval{35000};
    // Before a login for a mobile number: false when another running client
    // has that user (it was asked to come forward; this window then closes).
    std::function<bool(const std::u16string& mobile)> claim_user;
    // How long "network ready" stays on screen at least (the road goes on meanwhile).
    std::chrono::milliseconds network_shown{500};
    static LoginServices real();
    // The session's road on these services.
    client::Session::Services session_services() const;
};

class CLoginDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 102;
    enum Control {
        kLogo = 1042,
        kMobileLabel = 1004,
        kMobile = 1083,
        kPasswordLabel = 1003,
        kPassword = 1001,
        kNetworkLabel = 1005,
        kNetwork = 1084,
        kRemember = 1033,
        kInvisible = 32870,
        kStatus = 1006,
        kLoginButton = 1002,
    };
    enum Command {
        kIdleBar = 161,
        kLogin = 32822,
        kRememberItem = 32818,
        kInvisibleItem = 32819,
        kAdvanced = 32886,
        kExit = 32821,
        kBusyBar = 32868,
        kCancel = 32869,
    };

    // The session runs the login; its events come through session_event.
    CLoginDlg(const AppPaths& paths, client::Session& session,
              LoginServices services = LoginServices::real(), QWidget* parent = nullptr);
    ~CLoginDlg() override;

    // The status text of a core login event; empty for other codes.
    static QString status_text(int code);
    // True for the core events that end an attempt as failed.
    static bool is_final_failure(int code);

    // Read by the main window after the window closed.
    bool login_succeeded() const { return succeeded_; }
    QString mobile_number() const { return mobile_number_; }
    QString service_number() const { return service_number_; }

    bool login_in_progress() const { return in_progress_; }
    // The chosen user, and whether the window holds his remembered password
    // (a login can start without the user).
    QString chosen_mobile() const;
    bool holds_remembered_password() const;
    QString status() const;

    // An event of the session, on the GUI thread.
    void session_event(const client::SessionEvent& event);
    // A core login event's status text, on the GUI thread.
    void core_event(int code);

public slots:
    void start_login();
    void done(int result) override;

signals:
    // Every change of the status line, in order (tests and the stall meter read it).
    void status_changed(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void command(int id);
    void fill_users();
    void load_user_settings();
    void fill_networks();
    void set_status(const QString& text);
    void end_attempt(const QString& text);
    void show_idle_bar(bool idle);
    void login_step(const client::LoginStep& step);
    void stop_attempt();

    AppPaths paths_;
    client::Session& session_;
    LoginServices services_;
    QComboBox* mobile_;
    QLineEdit* password_;
    QComboBox* network_;
    QCheckBox* remember_;
    QCheckBox* invisible_;
    QLabel* status_;
    QPushButton* login_button_;
    SoftKeyBar* idle_bar_;
    SoftKeyBar* busy_bar_;
    PacedStatus* paced_status_; // the status line's texts, "network ready" held a moment
    QString mobile_number_;
    QString service_number_;
    bool in_progress_ = false;
    bool succeeded_ = false;
};
