// The login window: the known users, the password, the network list, two
// options, and the road to a logged-in core with its status texts.
#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class SoftKeyBar;

class CLoginDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 102;
    enum Control {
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

    explicit CLoginDlg(QWidget* parent = nullptr);

    // The status text of a core login event; empty for other codes.
    static QString status_text(int code);
    // True for the core events that end an attempt as failed.
    static bool is_final_failure(int code);

    bool login_succeeded() const { return succeeded_; }
    bool login_in_progress() const { return in_progress_; }
    QString status() const;

    // A core login event, on the GUI thread.
    void core_event(int code);

signals:
    // The checked input is ready for the network step (mobile number, password).
    void login_requested(const QString& mobile, const QString& password);

public slots:
    void start_login();

private:
    void command(int id);
    void end_attempt(const QString& text);
    void show_idle_bar(bool idle);

    QComboBox* mobile_;
    QLineEdit* password_;
    QComboBox* network_;
    QCheckBox* remember_;
    QCheckBox* invisible_;
    QLabel* status_;
    QPushButton* login_button_;
    SoftKeyBar* idle_bar_;
    SoftKeyBar* busy_bar_;
    bool in_progress_ = false;
    bool succeeded_ = false;
};
