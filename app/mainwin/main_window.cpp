/*
 * Builds the main window and connects the session, the contact tree, the announcer and the chat.
 * Session events enter through session_event(), which hands each to the part concerned, while menu
 * choices and shortcuts meet in command(). take_over() switches the window to a logged-in session;
 * later losses and returns of the connection come through session_state(). The window does not end
 * the program itself: it emits end_requested, and ending_ keeps a second request from following
 * the first.
 */
#include "mainwin/main_window.h"

#include "mainwin/main_keys.h"
#include "mainwin/main_menu.h"
#include "mainwin/question_box.h"
#include "mainwin/tree_gestures.h"
#include "pellio/pellio.h"
#include "platform/icons.h"
#include "platform/palette_colours.h"
#include "platform/tray_icon.h"
#include "widgets/chat_link.h"
#include "widgets/elided_label.h"
#include "widgets/focus_order.h"
#include "widgets/outside_text.h"
#include "widgets/screen_room.h"
#include "widgets/soft_key_bar.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int kPictureSide = 40;

// The tree keeps a variant record for each item; a group chat is one that holds a QunItem.
bool is_group_item(const QTreeWidgetItem* item) {
    return std::holds_alternative<QunItem>(CBuddyTree::record(item));
}

} // namespace

// The parts are built from one another: the tree controller takes tree_widget_, and the announcer
// takes *tree_. C++ initialises members in the order the class declares them, whatever the order
// here, so the declarations have to keep that order too.
PlMainWin::PlMainWin(const AppPaths& paths, client::Session& session, QWidget* parent)
    : QDialog(parent), session_(session), picture_(new QLabel(this)),
      header_(new ElidedLabel(this)), impresa_(new ElidedLabel(this)),
      reconnecting_(new QLabel(this)), tree_widget_(new QTreeWidget(this)),
      bar_(new SoftKeyBar(main_menu::kMenuBar, this)),
      context_menu_(main_menu::make_context_menu(this)),
      tree_(new TreeController(tree_widget_, session.contacts(), &session.store(), this)),
      announcer_(new Announcer(paths, session.contact_list(), *this, *tree_)),
      requests_(*this, session.contacts()) {
    setObjectName(QString::number(kDialogId));
    ScreenRoom::keep(this); // never larger than a small screen
    setWindowTitle(QStringLiteral("LibPellio"));
    set_up_header();
    lay_out();
    connect_menus();
    connect_parts();
    main_keys::bind(*this);
    focus_order::follow_layout(this);
    setMinimumSize(340, 480);
}

void PlMainWin::set_up_header() {
    picture_->setObjectName(QString::number(kPicture));
    picture_->setAccessibleName(tr("头像"));
    picture_->setPixmap(
        svg_pixmap(QStringLiteral("logo"), QSize(kPictureSide, kPictureSide), devicePixelRatioF()));
    header_->setObjectName(QString::number(kHeader));
    impresa_->setObjectName(QString::number(kImpresa));
    // Names and moods are the users' own words, shown as plain text, each on
    // one line: a long nickname is cut, the own state after it stays in
    // sight; a long mood is cut too, so the contacts keep their room.
    QFont name_font = header_->font();
    name_font.setBold(true);
    // A 10 point font becomes 11.5 point.
    name_font.setPointSizeF(name_font.pointSizeF() * 1.15);
    header_->setFont(name_font);
    // The mood line, quieter.
    palette_colours::tint(impresa_, QPalette::WindowText, palette_colours::Ink::Quiet);
    reconnecting_->setObjectName(QString::number(kReconnecting));
    reconnecting_->setText(tr("网络错误,正在重连服务器..."));
    QFont bold = reconnecting_->font();
    bold.setBold(true);
    reconnecting_->setFont(bold);
    palette_colours::tint(reconnecting_, QPalette::WindowText, palette_colours::Ink::Alert);
    // Hidden until session_state() reports a reconnect.
    reconnecting_->hide();
}

void PlMainWin::lay_out() {
    auto* header_lines = new QVBoxLayout();
    header_lines->setSpacing(2);
    header_lines->addWidget(header_);
    header_lines->addWidget(impresa_);
    auto* header_row = new QHBoxLayout();
    header_row->addWidget(picture_, 0, Qt::AlignTop);
    header_row->addLayout(header_lines, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(header_row);
    layout->addWidget(reconnecting_);
    // The only row with a stretch factor, so extra height goes to the contacts.
    layout->addWidget(tree_widget_, 1);
    tree_widget_->setAccessibleName(tr("联系人"));
    tree_widget_->setAccessibleDescription(
        tr("回车与所选联系人聊天，F2 修改屏显名称，Delete 删除，F1 查看全部快捷键"));
    layout->addWidget(bar_);
}

void PlMainWin::update_blacklist_entries(QMenu* menu) {
    QTreeWidgetItem* item = tree_->selected_contact();
    // Null both when no contact is selected and when the list has none under that id; either way
    // both blacklist entries are disabled.
    const auto contact =
        item != nullptr ? session_.contact_list().contact(CBuddyTree::record_id(item)) : nullptr;
    main_menu::update_blacklist_entries(menu, contact != nullptr,
                                        contact != nullptr && contact->blocked);
}

void PlMainWin::connect_menus() {
    main_menu::fill_menu_bar(*bar_);
    bar_->right_button()->setAccessibleDescription(tr("联系人操作、在线状态、设置与退出"));
    connect(bar_, &SoftKeyBar::command, this, &PlMainWin::command);
    // The marks are worked out each time the menu is about to open, so changes of options,
    // presence or selection in between need no tracking.
    connect(bar_->right_menu(), &QMenu::aboutToShow, this, [this] {
        main_menu::update_checks(
            *bar_, [this](const settings_keys::Option& entry) { return option(entry); },
            session_.contact_list().own().presence);
        update_blacklist_entries(bar_->right_menu());
    });
    connect(context_menu_, &QMenu::aboutToShow, this,
            [this] { update_blacklist_entries(context_menu_); });
    connect(context_menu_, &QMenu::triggered, this,
            [this](QAction* action) { command(action->data().toInt()); });
    connect(&tray(), &TrayIcon::activated, this, &PlMainWin::bring_forward);
    tray().menu()->addAction(tr("显示主窗口"), this, &PlMainWin::bring_forward);
    QMenu* presence = main_menu::add_presence_popup(tray().menu());
    // The tray's popup is separate from the bar's and needs its own marks. Capturing the pointer
    // is sound, as the popup itself is the sender.
    connect(presence, &QMenu::aboutToShow, this, [this, presence] {
        main_menu::check_presence(presence, session_.contact_list().own().presence);
    });
    connect(presence, &QMenu::triggered, this,
            [this](QAction* action) { command(action->data().toInt()); });
    tray().menu()->addSeparator();
    tray().menu()->addAction(tr("注销并退出"), this,
                             [this] { command(main_menu::kLogOutAndExit); });
}

void PlMainWin::connect_parts() {
    connect(&tree_->gestures(), &TreeGestures::open_requested, this, &PlMainWin::open_chat);
    connect(&tree_->gestures(), &TreeGestures::context_requested, this,
            [this](QTreeWidgetItem*, QPoint at) { context_menu_->popup(at); });
    // Whoever shows the contact hears of the change after the tree.
    connect(tree_, &TreeController::changed, this, [this](int32_t id) {
        emit contact_changed(id);
        // chat_ may be null; then only the signal carries the change.
        if (chat_ != nullptr) {
            chat_->contact_changed(id);
        }
    });
    connect(announcer_, &Announcer::forward_requested, this, &PlMainWin::bring_forward);
    connect(announcer_, &Announcer::conversation_requested, this, &PlMainWin::open_conversation);
}

PlMainWin::~PlMainWin() = default;

// logged_in_ is set before refresh_own(), which uses it to choose the state shown after the name.
// The hidden-words option is passed on before the tree is built.
void PlMainWin::take_over() {
    logged_in_ = true;
    folder_ = QString::fromStdU16String(session_.folder());
    own_id_ = session_.own_id();
    announcer_->set_words_hidden(option(settings_keys::kHideMessageText) != 0);
    refresh_own();
    tree_->build_soon();
}

QString PlMainWin::database_failure_text() {
    return tr("打开数据库文件失败，本次登录的聊天记录只保存在内存中，退出后不再保留。");
}

QString PlMainWin::history_backlog_text() {
    return tr("聊天记录暂时无法写入数据库，新的聊天记录将不被保存。");
}

QString PlMainWin::elsewhere_text() {
    return tr("您已经在其它地方登录，程序将退出！");
}

int PlMainWin::option(const settings_keys::Option& option) const {
    const auto settings = session_.settings();
    // Without settings in the session, the option's own fallback is the answer.
    return settings ? settings->option(option) : option.fallback;
}

QList<QWidget*> PlMainWin::open_questions() const {
    return question_box::open_under(this);
}

// The login flag comes first: without a login the state is not looked at. State 0 counts as
// online, as in main_menu::checked_presence(), and the offline state reads as hidden, because a
// logged-in user in that state only appears to be offline. An unknown state adds nothing to the
// name.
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
    // The whole line, not the cut one on screen.
    return header_->full_text();
}

void PlMainWin::refresh_own() {
    const client::OwnUser own = session_.contact_list().own();
    // The profile may be missing; name and mood are then shown empty.
    nickname_ = own.profile ? QString::fromStdString(own.profile->nickname) : QString();
    impresa_text_ = own.profile ? QString::fromStdString(own.profile->impresa) : QString();
    show_header();
}

// nickname_ and impresa_text_ keep the raw words, which pass through outside_text only on their
// way to the screen. The header is set before the announcer is told, because header_line() reads
// the text back from the label.
void PlMainWin::show_header() {
    header_->setText(outside_text::shown(nickname_) +
                     state_suffix(session_.contact_list().own().presence, logged_in_));
    impresa_->setText(outside_text::shown(impresa_text_));
    announcer_->set_own_line(header_line(), logged_in_);
}

// An event holds one alternative, so at most one branch runs, and kinds not named here are
// ignored. A change of the own user redraws the header; other list changes go to the tree.
void PlMainWin::session_event(const client::SessionEvent& event) {
    using namespace client;
    if (const auto* change = std::get_if<ContactListChanged>(&event)) {
        if (change->subject == ListSubject::OwnUser) {
            refresh_own();
        } else {
            tree_->list_changed(*change);
        }
    } else if (const auto* core = std::get_if<CoreEvent>(&event)) {
        core_event(*core);
    } else if (const auto* changed = std::get_if<SessionStateChanged>(&event)) {
        session_state(changed->state);
    } else if (const auto* step = std::get_if<LoginStep>(&event)) {
        if (step->kind == LoginStepKind::StoreFailed) {
            notice_box(database_failure_text()); // the session goes on
        }
    } else if (std::holds_alternative<HistoryBacklog>(event)) {
        notice_box(history_backlog_text());
    } else if (const auto* message = std::get_if<MessageStored>(&event)) {
        announcer_->arrived(
            message->conversation, message->group,
            chat_entry(EntryKind::Peer, message->sender_name, message->unix_time, message->text));
    } else if (const auto* notice = std::get_if<Notification>(&event)) {
        announcer_->announce(*notice);
    } else if (const auto* status = std::get_if<SendStatus>(&event)) {
        send_status(*status);
    }
}

// Reconnecting and LoggedIn mirror each other: the flag, the chat, the notice and the tree have to
// change together. The flag changes first because the header is written from it.
void PlMainWin::session_state(client::SessionState state) {
    using client::SessionState;
    switch (state) {
    case SessionState::Reconnecting:
        logged_in_ = false;
        if (chat_ != nullptr) {
            chat_->set_logged_in(false);
        }
        reconnecting_->show();
        tree_->set_connected(false);
        show_header();
        repaint(); // at once: the user sees why nothing moves
        break;
    case SessionState::LoggedIn:
        logged_in_ = true;
        if (chat_ != nullptr) {
            chat_->set_logged_in(true);
        }
        reconnecting_->hide();
        tree_->set_connected(true);
        // Reads name and mood again, where the reconnecting case only redraws the header with the
        // texts it has.
        refresh_own();
        break;
    case SessionState::Ended:
        fatal_box(elsewhere_text());
        break;
    default:
        break;
    }
}

void PlMainWin::frame_done() {
    // Follows the list_changed() calls that session_event() made on the tree.
    tree_->flush();
}

void PlMainWin::core_event(const client::CoreEvent& event) {
    using namespace client;
    if (const auto* request = std::get_if<ContactRequest>(&event)) {
        requests_.ask(*request);
    } else if (const auto* nudge = std::get_if<NudgeArrived>(&event)) {
        if (chat_ != nullptr) {
            chat_->nudged(nudge->from); // the alert comes with the session's notification
        }
    }
}

void PlMainWin::send_status(const client::SendStatus& status) {
    // A status without text has no line to show, so nothing is announced.
    if (status.status_text.empty()) {
        return;
    }
    // The line is in the history already; it comes forward like a message
    // from the peer (a note under the line it is about), for a group chat too.
    announcer_->arrived(
        status.result.peer, status.result.group,
        chat_entry(EntryKind::Status, status.status_text, status.unix_time, status.plain_text));
}

void PlMainWin::bring_forward() {
    // Restores a hidden or minimized window; raise() then puts it above the others and
    // activateWindow() asks for the keyboard focus.
    showNormal();
    raise();
    activateWindow();
}

void PlMainWin::open_chat(QTreeWidgetItem* item) {
    // Items without a parent are the lists themselves, and id 0 stands for no conversation;
    // neither opens a chat.
    if (item == nullptr || item->parent() == nullptr || CBuddyTree::record_id(item) == 0) {
        return;
    }
    open_conversation(CBuddyTree::record_id(item), is_group_item(item));
}

void PlMainWin::open_conversation(int32_t id, bool group) {
    // Marked as seen first, and also when there is no chat_ to open. The chat is told the login
    // state before it opens, and the signal goes out in either case.
    seen(id, group);
    if (chat_ != nullptr) {
        chat_->set_logged_in(logged_in_);
        chat_->open(id, group, false);
    }
    emit chat_opened(id, group, false);
}

void PlMainWin::seen(int32_t id, bool group) {
    announcer_->seen(id, group);
}

// Setting ending_ before the box opens means a second fatal event shows no second box, and closing
// the window meanwhile sends no second request. For the same reason the box emits end_requested
// directly: end() would find ending_ set and do nothing.
void PlMainWin::fatal_box(const QString& text) {
    if (ending_) {
        return;
    }
    ending_ = true;
    // Shown without a loop of its own; its end is the program's end.
    auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("LibPellio"), text,
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    focus_order::return_on_close(box);
    connect(box, &QMessageBox::finished, this, [this] { emit end_requested(Ending::AtOnce); });
    box->open();
}

// Leaves ending_ alone, so the program goes on. Each call makes a box of its own, which deletes
// itself when closed; several can be open at once.
void PlMainWin::notice_box(const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("LibPellio"), text,
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("notice"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    focus_order::return_on_close(box);
    box->open();
}

void PlMainWin::end(Ending ending) {
    // The first request wins: after closing has asked for a logout, a later Escape changes
    // nothing.
    if (!ending_) {
        ending_ = true;
        emit end_requested(ending);
    }
}

void PlMainWin::dismiss_notifications() {
    announcer_->dismiss();
}

void PlMainWin::closeEvent(QCloseEvent* event) {
    hide();
    event->accept();
    // close_hides_ is asked at each close, so its answer may change while the program runs. If it
    // is unset or says no, the close is a logout.
    if (close_hides_ && close_hides_()) {
        return; // the program goes on in the tray
    }
    dismiss_notifications();
    end(Ending::LogOut);
}

void PlMainWin::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && main_keys::dialog_open(*this)) {
        return; // an open dialog is closed by its own Escape, never the program
    }
    // Handled before QDialog sees it, since QDialog would take Escape as reject() and only hide
    // the window. Other keys go on to QDialog.
    if (event->key() == Qt::Key_Escape) {
        if (close_hides_ && close_hides_()) {
            hide(); // the tray's user leaves the window as he closes it
            return;
        }
        // Cancel: minimized first, then the program ends with a logout.
        showMinimized();
        end(Ending::LogOut);
        return;
    }
    QDialog::keyPressEvent(event);
}
