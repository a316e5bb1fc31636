// The chat window: one tab per conversation, opened by the main window (a
// chat, the user's own SMS page) or by a line arriving for a contact or a
// group chat. A page that gets lines while the user looks elsewhere is
// marked; opening it tells the main window the lines were seen.
#pragma once

#include "widgets/chat_link.h"

#include <QDialog>
#include <QIcon>

namespace client {
class Session;
}
class CPlMsgDlgPage;
class LiveRegion;
class QTabWidget;
class SoftKeyBar;

class CPlMsgDlgView : public QDialog, public ChatLink {
    Q_OBJECT
public:
    static constexpr int kDialogId = 172;
    static constexpr int kTabs = 1085;
    static constexpr int kMenuBar = 137;
    enum Command {
        kSend = 32812,
        kViewInfo = 32829,
        kHistory = 32884,
        kSwitchMode = 32790,
        kNudge = 32900,
        kPrevious = 32888,
        kNext = 32881,
        kEndConversation = 32880,
        kBack = 1,
    };

    CPlMsgDlgView(client::Session& session, QWidget* parent = nullptr);

    // ChatLink
    bool deliver(int32_t id, bool group, const ChatEntry& entry) override;
    bool is_shown() const override { return visible_; }
    bool in_front(int32_t id, bool group) const override;
    void open(int32_t id, bool group, bool self) override;
    void contact_changed(int32_t id) override;
    void nudged(int32_t id) override;
    void set_logged_in(bool logged_in) override;

    void command(int id);
    CPlMsgDlgPage* page(int32_t id) const;
    CPlMsgDlgPage* current_page() const;
    QTabWidget* tabs() const { return tabs_; }
    SoftKeyBar& menu_bar() { return *bar_; }
    LiveRegion& live_region() const { return *live_; }

public slots:
    // The dialog's OK (Enter) and Escape do not close it.
    void accept() override {}
    void reject() override { command(kBack); }

signals:
    // A marked page became the current one: its lines were seen.
    void seen(int32_t id, bool group);
    // Back to the main window.
    void back_requested();
    void contact_info_requested(int32_t id);
    void history_requested(int32_t id, const QString& name);
    // Ctrl+Q: log out and quit, as from the main window.
    void quit_requested();

private:
    CPlMsgDlgPage* find_or_open(int32_t id, bool group, bool self);
    void activate(int index);
    // The tab's title and tool tip: its page's name.
    void show_name(int index);
    void mark(CPlMsgDlgPage* page, bool unread);

    client::Session& session_;
    QTabWidget* tabs_;
    SoftKeyBar* bar_;
    LiveRegion* live_; // says each arriving line
    bool visible_ = false;
    bool connected_ = true;
    QIcon unread_icon_; // drawn once, when first needed
};
