/*
 * Shows a conversation's stored history a page at a time, or the lines that contain a searched
 * text. Both refresh() and search() queue a job in the store, which posts its rows back;
 * show_page() or show_found() then fills the same display. Each request takes a new number from
 * asked_, and an answer with an older number is dropped, so the last thing asked for is what stays
 * shown. Buttons and menu entries share command(), which moves first_row_ and asks again.
 */
#include "chat/history_viewer.h"

#include "chat/history_paging.h"
#include "chat/transcript_display.h"
#include "platform/palette_colours.h"
#include "store/history_store.h"
#include "widgets/elided_label.h"
#include "widgets/focus_order.h"
#include "widgets/outside_text.h"
#include "widgets/screen_room.h"
#include "widgets/shortcuts.h"
#include "widgets/soft_key_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <memory>

namespace {

// The most lines a search asks the store for.
constexpr int kFoundRows = 50;

// The search marks in the colours of `palette`.
QList<QTextEdit::ExtraSelection> coloured(QList<QTextEdit::ExtraSelection> marks,
                                          const QPalette& palette) {
    const palette_colours::Panel colours = palette_colours::search_mark(palette);
    for (QTextEdit::ExtraSelection& mark : marks) {
        mark.format.setBackground(colours.fill);
        mark.format.setForeground(colours.text);
    }
    return marks;
}

} // namespace

// Builds the widgets and leaves the first reading of the history to a timer, so the viewer starts
// out empty, with the label at "0-0/0".
CPlMsgLogDlg::CPlMsgLogDlg(client::HistoryStore& store, int32_t id, const QString& name,
                           QWidget* parent, const QString& own_name)
    : QDialog(parent), store_(store), id_(id), own_name_(own_name), title_(new ElidedLabel(this)),
      text_(new TranscriptDisplay(this)),
      transcript_(std::make_unique<Transcript>(*text_->document())), page_label_(new QLabel(this)),
      search_(new QLineEdit(this)), bar_(new SoftKeyBar(kMenuBar, this)) {
    setObjectName(QString::number(kDialogId));
    ScreenRoom::keep(this); // never larger than a small screen
    setWindowTitle(tr("聊天记录"));
    title_->setObjectName(QString::number(kTitle));
    title_->setText(tr("与 %1 的聊天记录").arg(outside_text::shown(name)));
    text_->setObjectName(QString::number(kText));
    text_->setAccessibleName(tr("聊天记录内容"));
    connect(text_, &TranscriptDisplay::palette_changed, this, &CPlMsgLogDlg::follow_palette);
    page_label_->setObjectName(QString::number(kPageLabel));
    page_label_->setAlignment(Qt::AlignCenter);
    page_label_->setMinimumWidth(72);
    page_label_->setText(QStringLiteral("0-0/0"));
    search_->setPlaceholderText(tr("搜索聊天记录"));
    search_->setClearButtonEnabled(true);
    search_->setAccessibleName(tr("搜索聊天记录"));
    search_->setAccessibleDescription(tr("输入文字后按回车，列出含有它的记录"));

    auto* pages = new QHBoxLayout();
    const struct {
        int id;
        const char* text;
    } keys[] = {{kFirst, "|<"}, {kPrevious, "<"}, {kNext, ">"}, {kLast, ">|"}};
    for (const auto& key : keys) {
        auto* button = new QPushButton(QString::fromLatin1(key.text), this);
        button->setObjectName(QString::number(key.id));
        button->setFixedWidth(button->fontMetrics().horizontalAdvance(QStringLiteral(">|")) + 24);
        // The id is copied into the handler, since key is gone once the loop ends. These are the
        // same ids as in the options menu, so a button and its menu entry do the same.
        connect(button, &QPushButton::clicked, this, [this, id = key.id] { command(id); });
        pages->addWidget(button);
        if (key.id == kPrevious) {
            pages->addWidget(page_label_, 1);
        }
    }
    auto* find = new QHBoxLayout();
    find->addWidget(search_, 1);
    auto* search_button = new QPushButton(tr("搜索"), this);
    search_button->setObjectName(QString::number(kSearch));
    connect(search_button, &QPushButton::clicked, this, [this] { search(search_->text()); });
    find->addWidget(search_button);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title_);
    layout->addLayout(find);
    layout->addWidget(text_, 1);
    layout->addLayout(pages);
    layout->addWidget(bar_);

    bar_->set_left(kBack, tr("返回"));
    QMenu* options = bar_->right_menu();
    bar_->set_right_title(tr("选项"));
    SoftKeyBar::add_command(options, kFirst, tr("首页"));
    SoftKeyBar::add_command(options, kPrevious, tr("上一页"));
    SoftKeyBar::add_command(options, kNext, tr("下一页"));
    SoftKeyBar::add_command(options, kLast, tr("尾页"));
    options->addSeparator();
    SoftKeyBar::add_command(options, kDeleteAll, tr("删除所有记录"));
    connect(bar_, &SoftKeyBar::command, this, &CPlMsgLogDlg::command);
    // The page keys' arrows say nothing when read out.
    for (const auto& [key, name] :
         {std::pair{kFirst, tr("首页")}, std::pair{kPrevious, tr("上一页")},
          std::pair{kNext, tr("下一页")}, std::pair{kLast, tr("尾页")}}) {
        // Finds the buttons by the object names given in the loop above; a key listed here without
        // such a button would give a null pointer.
        findChild<QPushButton*>(QString::number(key))->setAccessibleName(name);
    }
    focus_order::follow_layout(this);
    search_->setFocus(); // a user comes here to look for something
    shortcuts::bind(this, shortcuts::Key::FindInHistory, [this] {
        search_->setFocus(Qt::ShortcutFocusReason);
        search_->selectAll();
    });
    connect(search_, &QLineEdit::returnPressed, this, [this] { search(search_->text()); });
    // Enter in the search field searches: no button of the dialog takes it
    // as a click ("返回" would close the viewer).
    for (auto* button : findChildren<QPushButton*>()) {
        // Push buttons in a QDialog are auto-default unless told otherwise. This reaches only the
        // buttons that exist by now, so it has to stay after the last of them is made.
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.isEmpty()) {
            search(QString()); // cleared: the pages again
        }
    });

    start_.setObjectName(QString::number(kStartTimer));
    start_.setSingleShot(true);
    start_.setInterval(1);
    // Runs once, when the event loop is reached after the constructor, and opens the newest page.
    connect(&start_, &QTimer::timeout, this, [this] { refresh(true); });
    start_.start();
    resize(420, 520);
}

void CPlMsgLogDlg::follow_palette() {
    // The transcript and the search marks carry colours of their own, so each has to be given the
    // new palette.
    transcript_->set_palette(text_->palette());
    text_->setExtraSelections(coloured(text_->extraSelections(), text_->palette()));
}

QString CPlMsgLogDlg::page_label() const {
    return page_label_->text();
}

QString CPlMsgLogDlg::text() const {
    return text_->toPlainText();
}

int CPlMsgLogDlg::marks() const {
    return static_cast<int>(text_->extraSelections().size());
}

QStringList CPlMsgLogDlg::marked_texts() const {
    QStringList texts;
    for (const QTextEdit::ExtraSelection& mark : text_->extraSelections()) {
        texts.append(mark.cursor.selectedText());
    }
    return texts;
}

// With newest, the last page is worked out from the count read in the job; otherwise the page at
// first_row_ is read. The job works on copies and leaves the dialog's members to the posted
// answer.
void CPlMsgLogDlg::refresh(bool newest) {
    const uint64_t request = ++asked_;
    const int32_t id = id_;
    const unsigned asked_first = first_row_;
    store_.run([id, asked_first, newest, request, post = mailbox_.poster(), this](CLocalStore& db) {
        // A negative count is raised to 0 before the cast: -1 would otherwise become 4294967295
        // lines.
        const unsigned total = static_cast<unsigned>(std::max(db.count_history(id), 0));
        const unsigned first = newest ? history_paging::last(1, total) : asked_first;
        auto rows = std::make_shared<std::vector<MsgLogRow>>();
        db.history_rows(id, static_cast<int>(first), static_cast<int>(history_paging::kPageRows),
                        rows.get());
        post([this, request, first, total, rows] {
            // If the user pages on twice before an answer comes, the requests are, say, 5 and 6:
            // answer 5 finds asked_ at 6 and is dropped, and only 6 is shown.
            if (request == asked_) {
                answered_ = request;
                show_page(first, total, *rows);
            }
        });
    });
}

void CPlMsgLogDlg::show_page(unsigned first, unsigned total, const std::vector<MsgLogRow>& rows) {
    // Taken from the answer, because for the newest page the first row is only known once the job
    // has counted.
    first_row_ = first;
    total_ = total;
    shown_ = static_cast<unsigned>(rows.size());
    // The marks belong to the text about to be cleared, so they go first.
    text_->setExtraSelections({});
    transcript_->clear();
    for (const MsgLogRow& row : rows) {
        transcript_->append(chat_entry(row, own_name_));
    }
    text_->moveCursor(QTextCursor::Start);
    // With the first row 31, five rows and a total of 35, this reads "31-35/35". Without rows
    // there is no last row to work out, so the range is 0-0.
    page_label_->setText(
        shown_ > 0
            ? QStringLiteral("%1-%2/%3").arg(first_row_).arg(first_row_ + shown_ - 1).arg(total_)
            : QStringLiteral("0-0/%1").arg(total_));
}

void CPlMsgLogDlg::search(const QString& wanted) {
    if (wanted.isEmpty()) {
        // first_row_ is not changed by a search, so clearing the field brings back the page that
        // was open before it.
        refresh();
        return;
    }
    // Shares its counter with refresh(), so a late page cannot replace a newer search, nor a late
    // search a newer page.
    const uint64_t request = ++asked_;
    const int32_t id = id_;
    store_.run([id, wanted, request, post = mailbox_.poster(), this](CLocalStore& db) {
        auto rows = std::make_shared<std::vector<MsgLogRow>>();
        db.search_history(id, wanted.toStdU16String(), kFoundRows, rows.get());
        post([this, request, wanted, rows] {
            if (request == asked_) {
                answered_ = request;
                show_found(wanted, *rows);
            }
        });
    });
}

// wanted must not be empty, which search() sees to: the loop moves on by its length and would
// otherwise never advance.
void CPlMsgLogDlg::show_found(const QString& wanted, const std::vector<MsgLogRow>& rows) {
    // The lines newest first, the text marked where the document shows it:
    // in each shown text (line breaks there are one character).
    text_->setExtraSelections({});
    transcript_->clear();
    QList<QTextEdit::ExtraSelection> marks;
    for (const MsgLogRow& row : rows) {
        const ChatEntry entry = chat_entry(row, own_name_);
        const int body = transcript_->append(entry);
        // A negative result gives no place for the text in the document, so there is nothing to
        // mark; the row still counts in the label.
        if (body < 0) {
            continue;
        }
        const QString shown = Transcript::shown_text(entry.text);
        // Each search starts behind the last match, so matches do not overlap: "aa" in "aaaa" is
        // marked at 0 and 2.
        for (qsizetype at = shown.indexOf(wanted, 0, Qt::CaseInsensitive); at >= 0;
             at = shown.indexOf(wanted, at + wanted.size(), Qt::CaseInsensitive)) {
            QTextEdit::ExtraSelection mark;
            mark.cursor = QTextCursor(text_->document());
            // body is where the entry's text starts in the document. With body 120 and three
            // characters found at 5, the mark runs from 125 to 128; the second call keeps the
            // anchor, which makes it a selection.
            mark.cursor.setPosition(body + static_cast<int>(at));
            mark.cursor.setPosition(body + static_cast<int>(at + wanted.size()),
                                    QTextCursor::KeepAnchor);
            marks.append(mark);
        }
    }
    text_->setExtraSelections(coloured(marks, text_->palette()));
    text_->moveCursor(QTextCursor::Start);
    // Counts the lines found, not the marks; one line can hold several.
    page_label_->setText(tr("找到 %n 条", nullptr, static_cast<int>(rows.size())));
}

void CPlMsgLogDlg::command(int id) {
    // Starts as the present row, so a paging key that leads nowhere new asks the store for
    // nothing.
    unsigned next = first_row_;
    switch (id) {
    case kFirst:
        next = history_paging::first(first_row_);
        break;
    case kPrevious:
        next = history_paging::previous(first_row_);
        break;
    case kNext:
        next = history_paging::next(first_row_, total_);
        break;
    case kLast:
        next = history_paging::last(first_row_, total_);
        break;
    case kDeleteAll:
        delete_all();
        return;
    case kBack:
        close();
        return;
    default:
        return;
    }
    if (next != first_row_) {
        // Set before the answer comes, so a second key press counts on from the page asked for,
        // not from the one still shown.
        first_row_ = next;
        refresh();
    }
}

void CPlMsgLogDlg::delete_all() {
    auto* box =
        new QMessageBox(QMessageBox::Question, QStringLiteral("LibPellio"),
                        tr("该操作将删除与此好友的所有聊天记录，且不可恢复，您确定要如此操作？"),
                        QMessageBox::Ok | QMessageBox::Cancel, this);
    box->setObjectName(QStringLiteral("question"));
    // Enter pressed without thought cancels.
    box->setDefaultButton(QMessageBox::Cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this, box] {
        // Only a plain OK deletes: closing the box keeps everything.
        if (box->clickedButton() != box->button(QMessageBox::Ok)) {
            return;
        }
        // The delete job gets only the id and needs nothing else from the viewer.
        const int32_t id = id_;
        store_.run([id](CLocalStore& db) { db.delete_history(id); });
        refresh(true); // queued after the delete: the store runs its jobs in order
    });
    // open() returns at once; the answer comes through the finished handler above.
    box->open();
}
