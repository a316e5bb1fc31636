// The login window: the known users, the password, the network list, two
// options, and the road to a logged-in core with its status texts. The
// network wait and the HTTPS sign-in run off the GUI thread; the window
// never freezes during a login.
#pragma once

#include "platform/connection_manager.h"
#include "platform/off_gui_task.h"
#include "settings/app_paths.h"
#include "signin/sign_in.h"

#include <QDialog>
#include <QString>

#include <atomic>
#include <filesystem>
#include <functional>

class CoreBridge;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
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
    static LoginServices real();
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

    // `bridge` carries the core's login events; it must outlive the core's login.
    CLoginDlg(const AppPaths& paths, CoreBridge& bridge,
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
    QString status() const;

    // A core login event, on the GUI thread.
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
    void network_ready(ConnectionManager::Status status);
    void find_service_number();
    void signed_in(const SignInResult& result);
    void save_settings();
    void start_core_login();
    void stop_attempt();

    AppPaths paths_;
    CoreBridge& bridge_;
    LoginServices services_;
    OffGuiTask task_;
    QComboBox* mobile_;
    QLineEdit* password_;
    QComboBox* network_;
    QCheckBox* remember_;
    QCheckBox* invisible_;
    QLabel* status_;
    QPushButton* login_button_;
    SoftKeyBar* idle_bar_;
    SoftKeyBar* busy_bar_;
    QString mobile_number_;
    QString service_number_;
    QString server_address_;
    bool in_progress_ = false;
    bool core_login_running_ = false;
    bool succeeded_ = false;
};
