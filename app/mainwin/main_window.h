// The main window: shown once the session has logged in, it takes over the
// signed-in user (header, folder, options), shows what the session tells it
// (the reconnect line, arrivals as a bubble and an unread count, the end
// when the user logged in elsewhere) and asks for the program's end by one
// signal, whichever way it closes.
#pragma once

#include "events/session_event.h"
#include "session/session.h"
#include "settings/settings_keys.h"

#include <QDialog>

class NotificationBubble;
class QLabel;
class Sound;
class SoftKeyBar;

class PlMainWin : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 104;
    enum Control { kReconnecting = 1028, kHeader = 1040, kImpresa = 1041, kUnread = 1039 };
    enum Command { kMenuBar = 160, kAbout = 32851, kLogOutAndExit = 32810, kMinimize = 32809 };
    // How the program ends once this window is done.
    enum class Ending { LogOut, AtOnce };

    PlMainWin(const AppPaths& paths, client::Session& session, QWidget* parent = nullptr);
    ~PlMainWin() override;

    // Takes over the user the session has logged in.
    void take_over();

    // An event of the session, on the GUI thread.
    void session_event(const client::SessionEvent& event);

    QString user_folder_name() const { return folder_; }
    int own_id() const { return own_id_; }
    int option(const settings_keys::Option& option) const;
    QString header_line() const;
    int unread() const { return unread_; }
    int announcements() const { return announcements_; }
    NotificationBubble& bubble() { return *bubble_; }

    // The own state as the header shows it after the name.
    static QString state_suffix(int state, bool logged_in);

    static QString database_failure_text();
    static QString elsewhere_text();

public slots:
    // The dialog's OK (Enter) does nothing; the window stays.
    void accept() override {}

signals:
    // The program is to end, with a logout or at once.
    void end_requested(PlMainWin::Ending ending);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void command(int id);
    void show_header();
    void arrived(const client::MessageStored& message);
    void announce(const client::Notification& notice);
    void fatal_box(const QString& text);
    void end(Ending ending);

    AppPaths paths_;
    client::Session& session_;
    QLabel* reconnecting_;
    QLabel* header_;
    QLabel* impresa_;
    QLabel* unread_label_;
    SoftKeyBar* bar_;
    NotificationBubble* bubble_;
    Sound* sound_;
    bool logged_in_ = false;
    bool ending_ = false;
    int unread_ = 0;
    int announcements_ = 0;
    QString nickname_;
    QString impresa_text_;
    QString folder_;
    int own_id_ = 0;
};
