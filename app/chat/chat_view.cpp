/*
 * Holds the open conversations as tabs and leads every command to the current one. Menu entries,
 * soft keys and shortcuts all end in command(), while the rest of the program comes in through
 * deliver(), open() and the other ChatLink calls. Pages are made only in find_or_open(), and a
 * page becomes current through activate(), which clears its mark and tells that its lines were
 * seen. visible_ records whether the window has been opened and not left again; deliver() and
 * activate() use it to tell read lines from unread ones.
 */
#include "chat/chat_view.h"

#include "chat/chat_keys.h"
#include "chat/chat_page.h"
#include "platform/icons.h"
#include "widgets/contact_display.h"
#include "widgets/focus_order.h"
#include "widgets/live_region.h"
#include "widgets/outside_text.h"
#include "widgets/screen_room.h"
#include "widgets/soft_key_bar.h"

#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

CPlMsgDlgView::CPlMsgDlgView(client::Session& session, QWidget* parent)
    : QDialog(parent), session_(session), tabs_(new QTabWidget(this)),
      bar_(new SoftKeyBar(kMenuBar, this)), live_(new LiveRegion(this)) {
    setObjectName(QString::number(kDialogId));
    ScreenRoom::keep(this); // never larger than a small screen
    setWindowTitle(tr("聊天"));
    tabs_->setObjectName(QString::number(kTabs));
    tabs_->setDocumentMode(true);
    // A long name is cut in its tab (the whole name in the tab's tool tip);
    // many tabs scroll.
    tabs_->setElideMode(Qt::ElideRight);
    tabs_->setUsesScrollButtons(true);
    tabs_->setAccessibleName(tr("对话"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_, 1);
    layout->addWidget(live_);
    layout->addWidget(bar_);
    bar_->set_left(kSend, tr("发送"));
    bar_->set_right_title(tr("菜单"));
    QAction* info = bar_->add_right(kViewInfo, tr("查看资料"));
    bar_->add_right(kHistory, tr("查看聊天记录"));
    bar_->add_right(kSwitchMode, tr("切换发送方式"));
    QAction* nudge = bar_->add_right(kNudge, tr("闪屏振动"));
    bar_->right_menu()->addSeparator();
    bar_->add_right(kPrevious, tr("上一个对话"));
    bar_->add_right(kNext, tr("下一个对话"));
    bar_->add_right(kEndConversation, tr("结束当前对话"));
    bar_->right_menu()->addSeparator();
    bar_->add_right(kBack, tr("返回主界面"));
    bar_->left_button()->setAccessibleDescription(tr("发送输入的消息 (Ctrl+Enter)"));
    bar_->right_button()->setAccessibleDescription(tr("聊天记录、闪屏振动与切换对话"));
    connect(bar_, &SoftKeyBar::command, this, &CPlMsgDlgView::command);
    chat_keys::bind(*this);
    // Only a contact can be nudged, and only a contact has information to show.
    connect(bar_->right_menu(), &QMenu::aboutToShow, this, [this, nudge, info] {
        const CPlMsgDlgPage* current = current_page();
        const bool contact = current != nullptr && current->kind() == CPlMsgDlgPage::Kind::Contact;
        nudge->setEnabled(contact);
        info->setEnabled(contact);
    });
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        // The index is -1 when no tab is left.
        if (index >= 0) {
            activate(index);
        }
    });
    resize(420, 520);
}

// The casts here and below rely on each tab being a CPlMsgDlgPage, as find_or_open() adds them;
// another kind of widget among the tabs would break them.
CPlMsgDlgPage* CPlMsgDlgView::page(int32_t id) const {
    for (int i = 0; i < tabs_->count(); ++i) {
        auto* candidate = static_cast<CPlMsgDlgPage*>(tabs_->widget(i));
        if (candidate->id() == id) {
            return candidate;
        }
    }
    return nullptr;
}

CPlMsgDlgPage* CPlMsgDlgView::current_page() const {
    return static_cast<CPlMsgDlgPage*>(tabs_->currentWidget());
}

// group and self only matter when the page is made; one that is already open is returned as it is.
CPlMsgDlgPage* CPlMsgDlgView::find_or_open(int32_t id, bool group, bool self) {
    if (CPlMsgDlgPage* found = page(id)) {
        return found;
    }
    // Made without a parent: addTab() below gives it to the tab widget.
    auto* created = new CPlMsgDlgPage(session_, id, group, self);
    // A page opened while offline must start read-only and say so, as set_logged_in() only reaches
    // the pages that exist when it is called.
    created->set_connected(connected_);
    connect(created, &CPlMsgDlgPage::name_changed, this, [this, created] {
        const int index = tabs_->indexOf(created);
        // A page that has been taken out of the tabs but not yet deleted has the index -1.
        if (index >= 0) {
            show_name(index);
        }
    });
    const QSignalBlocker quiet(tabs_); // the first tab is not an activation yet
    // The constructor's own name change came before the connection above, so the title is set here
    // by hand.
    show_name(tabs_->addTab(created, QString()));
    focus_order::follow_layout(this);
    return created;
}

// index must be that of an existing tab, as the page found there is used unchecked.
void CPlMsgDlgView::show_name(int index) {
    const QString name = static_cast<CPlMsgDlgPage*>(tabs_->widget(index))->name();
    tabs_->setTabText(index, outside_text::tab_title(name));
    tabs_->setTabToolTip(index, outside_text::shown(name));
}

void CPlMsgDlgView::mark(CPlMsgDlgPage* page, bool unread) {
    if (page->unread() == unread) {
        return; // as it is: a backlog draws the icon once
    }
    page->set_unread(unread);
    const int index = tabs_->indexOf(page);
    if (index >= 0) {
        tabs_->setTabIcon(
            index, unread ? QIcon(svg_pixmap(
                                QStringLiteral("states/%1").arg(contact_display::kHighlightImage),
                                QSize(16, 16), devicePixelRatioF()))
                          : QIcon());
    }
}

bool CPlMsgDlgView::deliver(int32_t id, bool group, const ChatEntry& entry) {
    CPlMsgDlgPage* target = find_or_open(id, group, false);
    target->append(entry);
    live_->say(LiveRegion::spoken_line(entry.sender, entry.text));
    // Only visible_ and the current tab count here; in_front() also asks whether the window is
    // minimised or inactive.
    const bool unseen = !visible_ || current_page() != target;
    if (unseen) {
        mark(target, true);
    }
    return unseen;
}

bool CPlMsgDlgView::in_front(int32_t id, bool) const {
    // A page is found by its id alone (deliver, page()): so is the one in front.
    const CPlMsgDlgPage* current = current_page();
    return visible_ && isVisible() && !isMinimized() && isActiveWindow() && current != nullptr &&
           current->id() == id;
}

// visible_ is set before activate(), which clears the unread mark and sends seen() only when it is
// true.
void CPlMsgDlgView::open(int32_t id, bool group, bool self) {
    CPlMsgDlgPage* target = find_or_open(id, group, self);
    visible_ = true;
    showNormal();
    raise();
    activateWindow();
    activate(tabs_->indexOf(target));
}

// If another tab is current, this only switches to it; the signal calls activate() again with the
// same index, and that second call does the work. With the signals of tabs_ blocked, the second
// call would not come.
void CPlMsgDlgView::activate(int index) {
    auto* target = static_cast<CPlMsgDlgPage*>(tabs_->widget(index));
    if (target == nullptr) {
        return;
    }
    if (tabs_->currentIndex() != index) {
        tabs_->setCurrentIndex(index); // comes back here through currentChanged
        return;
    }
    // A page that is current in a window the user has left keeps its mark until open() brings the
    // window back.
    if (target->unread() && visible_) {
        mark(target, false);
        emit seen(target->id(), target->group());
    }
    target->scroll_to_first_unread();
    target->input()->setFocus();
}

void CPlMsgDlgView::contact_changed(int32_t id) {
    if (CPlMsgDlgPage* found = page(id)) {
        found->refresh();
    }
}

void CPlMsgDlgView::nudged(int32_t id) {
    // Makes a page if there is none, but neither raises the window nor changes the current tab.
    find_or_open(id, false, false)->nudged();
}

void CPlMsgDlgView::set_logged_in(bool logged_in) {
    // Kept for the pages that find_or_open() makes later.
    connected_ = logged_in;
    for (int i = 0; i < tabs_->count(); ++i) {
        static_cast<CPlMsgDlgPage*>(tabs_->widget(i))->set_connected(logged_in);
    }
}

void CPlMsgDlgView::command(int id) {
    CPlMsgDlgPage* current = current_page();
    const int count = tabs_->count();
    switch (id) {
    case kSend:
        if (current != nullptr) {
            current->send();
        }
        break;
    case kViewInfo:
        if (current != nullptr && current->kind() == CPlMsgDlgPage::Kind::Contact) {
            emit contact_info_requested(current->id());
        }
        break;
    case kHistory:
        if (current != nullptr) {
            emit history_requested(current->id(), current->name());
        }
        break;
    case kSwitchMode:
        if (current != nullptr) {
            current->switch_send_mode();
        }
        break;
    case kNudge:
        if (current != nullptr) {
            current->nudge();
        }
        break;
    case kPrevious:
        if (count > 0) {
            // Adding count keeps the sum from going below zero: from the first of three tabs, (0 +
            // 3 - 1) % 3 = 2, the last one.
            activate((tabs_->currentIndex() + count - 1) % count);
        }
        break;
    case kNext:
        if (count > 0) {
            activate((tabs_->currentIndex() + 1) % count);
        }
        break;
    case kEndConversation: {
        if (current == nullptr) {
            break;
        }
        const int index = tabs_->currentIndex();
        {
            // Removing the current tab makes the tab widget choose another by itself. Unblocked,
            // that would activate the chosen page and clear its mark, even if it is not the one
            // picked below.
            const QSignalBlocker quiet(tabs_);
            tabs_->removeTab(index);
        }
        // removeTab() does not delete the page, so this does, once control is back in the event
        // loop.
        current->deleteLater(); // no request: the core's dialog stays open
        if (tabs_->count() == 0) {
            command(kBack);
        } else {
            // The tab that moves into the gap comes next, or the new last one: closing index 2 of
            // three gives min(2, 1) = 1, closing index 0 gives 0.
            const int next = std::min(index, tabs_->count() - 1);
            tabs_->setCurrentIndex(next);
            // Called directly because setCurrentIndex() sends no signal when that tab is already
            // current.
            activate(next);
        }
        break;
    }
    case kBack:
        // The pages stay open; from here on, lines that arrive are marked unread, even on the
        // current page.
        visible_ = false;
        hide();
        emit back_requested();
        break;
    default:
        break;
    }
}
