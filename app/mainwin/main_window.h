// The main window: before it shows itself it runs the login window, takes
// over the signed-in user (header, folder, options, history database) and
// installs the core's event callback. Its ways of closing decide whether
// the program logs out before it ends.
#pragma once

#include "settings/app_paths.h"
#include "settings/settings_keys.h"
#include "shell/login_dialog.h"
#include "store/local_store.h"

#include <QDialog>

#include <map>
#include <memory>

class CoreBridge;
class QLabel;
class SoftKeyBar;

class PlMainWin : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 104;
    enum Control { kHeader = 1040, kImpresa = 1041 };
    enum Command { kMenuBar = 160, kAbout = 32851, kLogOutAndExit = 32810, kMinimize = 32809 };
    // How the program ends once this window is done.
    enum class Ending { LogOut, AtOnce };

    PlMainWin(const AppPaths& paths, CoreBridge& bridge,
              LoginServices login_services = LoginServices::real(), QWidget* parent = nullptr);

    // Runs the login window and sets the window up for the signed-in user.
    // False when the program must end without a main window (no login, the
    // history database cannot be opened).
    bool open_after_login();

    Ending ending() const { return ending_; }
    QString user_folder_name() const { return folder_; }
    int own_id() const { return own_id_; }
    int option(const settings_keys::Option& option) const;
    QString header_line() const;

    // The own state as the header shows it after the name.
    static QString state_suffix(int state, bool logged_in);

    static QString database_failure_text();

public slots:
    // The dialog's OK (Enter) does nothing; the window stays.
    void accept() override {}

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void command(int id);
    void core_event(int code);
    void load_options();
    void show_header();
    void end(Ending ending);

    AppPaths paths_;
    CoreBridge& bridge_;
    LoginServices login_services_;
    QLabel* header_;
    QLabel* impresa_;
    SoftKeyBar* bar_;
    CLocalStore store_;
    bool logged_in_ = false;
    QString nickname_;
    QString impresa_text_;
    QString folder_;
    int own_id_ = 0;
    std::map<std::u16string_view, int> options_;
    Ending ending_ = Ending::LogOut;
};
