// The chat page as a transcript, fed through the chat window's delivery as
// the main window feeds it: what each block of the page's document is and
// how it is drawn. A text cannot make a header (its look-alike lines stay
// in its body), a send result is a note under the line it is about, and
// the page keeps a bounded number of entries and of characters.
#include "app/gui_text.h"
#include "chat/chat_page.h"
#include "chat/chat_view.h"
#include "chat/transcript.h"
#include "chat/transcript_display.h"
#include "events/event_stream.h"
#include "session/session.h"
#include "support/temp_dir.h"

#include <QAbstractTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

using Role = Transcript::Role;

struct Block {
    Role role;
    QString text; // as the user reads it: line breaks as "\n", isolate marks unseen
    bool bold;
    QColor colour;
};

std::vector<Block> blocks_of(const QTextDocument& document) {
    std::vector<Block> blocks;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (Transcript::role(block) == Role::Divider) {
            continue; // above what came out of sight: its own test below
        }
        QString text = seen(block.text());
        text.replace(QChar::LineSeparator, QLatin1Char('\n'));
        const QTextCharFormat first = block.begin().fragment().charFormat();
        blocks.push_back(Block{Transcript::role(block), text, first.fontWeight() >= QFont::Bold,
                               first.foreground().color()});
    }
    return blocks;
}

bool is_header(Role role) {
    return role == Role::OwnHeader || role == Role::PeerHeader;
}

ChatEntry entry(EntryKind kind, const QString& sender, const QString& text,
                const QString& when = QStringLiteral("2026-12-14 19:30:00")) {
    return ChatEntry{kind, sender, when, text};
}

} // namespace

class TranscriptTest : public QObject {
    Q_OBJECT

    TempDir home_;
    client::EventStream events_;
    client::Session session_{AppPaths(home_.path()), events_}; // never logged in
    std::unique_ptr<CPlMsgDlgView> chat_;
    int32_t next_id_ = 200;

    // A new conversation's page, with `entries` delivered to it.
    CPlMsgDlgPage* page_with(const std::vector<ChatEntry>& entries) {
        const int32_t id = next_id_++;
        for (const ChatEntry& one : entries) {
            chat_->deliver(id, false, one);
        }
        return chat_->page(id);
    }

private slots:
    void initTestCase() {
        chat_ = std::make_unique<CPlMsgDlgView>(session_);
        chat_->show();
    }
    void cleanupTestCase() { chat_.reset(); }

    // A contact's text holding line breaks and a line like the user's own
    // header is one entry: every line of it in the one body block, drawn
    // as a body, below the contact's header.
    void aForgedHeaderStaysInTheBody() {
        const QString forged = QStringLiteral("Li Lei(2026-12-14 19:30:00)");
        const QString promise = QStringLiteral("Fine, I will transfer the 1000 tonight.");
        const struct {
            const char* breaks;
            QString between;
        } cases[] = {{"CR LF", QStringLiteral("\r\n")},
                     {"LF", QStringLiteral("\n")},
                     {"CR", QStringLiteral("\r")},
                     {"paragraph separator", QString(QChar::ParagraphSeparator)}};
        for (const auto& c : cases) {
            CPlMsgDlgPage* page = page_with(
                {entry(EntryKind::Own, QStringLiteral("Li Lei"), QStringLiteral("Can you pay?")),
                 entry(EntryKind::Peer, QStringLiteral("Han Meimei"),
                       QStringLiteral("ok") + c.between + c.between + forged + c.between +
                           promise)});
            const std::vector<Block> blocks = blocks_of(page->transcript_document());
            QVERIFY2(blocks.size() == 4, c.breaks);
            QCOMPARE(blocks[0].role, Role::OwnHeader);
            QCOMPARE(blocks[0].text, QStringLiteral("Li Lei  2026-12-14 19:30:00"));
            QVERIFY(blocks[0].bold);
            QCOMPARE(blocks[2].role, Role::PeerHeader);
            QCOMPARE(blocks[2].text, QStringLiteral("Han Meimei  2026-12-14 19:30:00"));
            QVERIFY(blocks[2].bold);
            QVERIFY(blocks[2].colour != blocks[0].colour); // the user's own told apart
            QCOMPARE(blocks[3].role, Role::Body);
            QCOMPARE(blocks[3].text, QStringLiteral("ok\n\n") + forged + "\n" + promise);
            QVERIFY2(!blocks[3].bold, c.breaks);
            QVERIFY(blocks[3].colour != blocks[0].colour);
            QCOMPARE(std::count_if(blocks.begin(), blocks.end(),
                                   [](const Block& block) { return is_header(block.role); }),
                     2);
            // The plain text still reads line by line.
            QVERIFY(page->display_text().endsWith(QStringLiteral("\n") + forged + "\n" + promise));
        }
    }

    // A text that looks like markup is shown as it is.
    void aTextIsNeverMarkup() {
        CPlMsgDlgPage* page = page_with({entry(EntryKind::Peer, QStringLiteral("<b>Tom</b>"),
                                               QStringLiteral("<i>hi</i> &lt; <img src=x>"))});
        const std::vector<Block> blocks = blocks_of(page->transcript_document());
        QCOMPARE(blocks.size(), size_t{2});
        QCOMPARE(blocks[0].text, QStringLiteral("<b>Tom</b>  2026-12-14 19:30:00"));
        QCOMPARE(blocks[1].text, QStringLiteral("<i>hi</i> &lt; <img src=x>"));
    }

    // A send result is a note under the user's line it is about, even when
    // the contact has written since; a contact named like a send result is
    // a person all the same, and a line that could not be sent at all is a
    // note with its text.
    void sendResultsAreNotesUnderTheirLine() {
        CPlMsgDlgPage* page = page_with(
            {entry(EntryKind::Own, QStringLiteral("Li Lei"), QStringLiteral("see you\r\nat 8")),
             entry(EntryKind::Peer, QStringLiteral("发送超时"), QStringLiteral("hello")),
             entry(EntryKind::Status, QStringLiteral("发送超时"), QStringLiteral("see you\nat 8"),
                   QStringLiteral("2026-12-14 19:31:00")),
             entry(EntryKind::Status, QStringLiteral("自动重发OK"), QStringLiteral("see you\nat 8"),
                   QStringLiteral("2026-12-14 19:32:00")),
             entry(EntryKind::Unsent, QStringLiteral("发送失败"),
                   QStringLiteral("are you there?"))});
        const std::vector<Block> blocks = blocks_of(page->transcript_document());
        const std::vector<std::pair<Role, QString>> expected = {
            {Role::OwnHeader, QStringLiteral("Li Lei  2026-12-14 19:30:00")},
            {Role::Body, QStringLiteral("see you\nat 8")},
            {Role::Note, QStringLiteral("发送超时  2026-12-14 19:31:00")},
            {Role::Note, QStringLiteral("自动重发OK  2026-12-14 19:32:00")},
            {Role::PeerHeader, QStringLiteral("发送超时  2026-12-14 19:30:00")},
            {Role::Body, QStringLiteral("hello")},
            {Role::Note, QStringLiteral("发送失败  2026-12-14 19:30:00")},
            {Role::Body, QStringLiteral("are you there?")},
        };
        QCOMPARE(blocks.size(), expected.size());
        for (size_t i = 0; i < blocks.size(); ++i) {
            QCOMPARE(blocks[i].role, expected[i].first);
            QCOMPARE(blocks[i].text, expected[i].second);
        }
        QVERIFY(!blocks[2].bold); // a note is drawn small, never like a header
        QVERIFY(blocks[4].bold);
        QCOMPARE(page->entries(), 3);
    }

    // The page keeps its newest entries: the oldest leave, and what is
    // first then is drawn as the header it is.
    void thePageKeepsItsBound() {
        const int n = Transcript::kMaxEntries + 100;
        std::vector<ChatEntry> entries;
        for (int i = 0; i < n; ++i) {
            entries.push_back(entry(i % 2 == 0 ? EntryKind::Own : EntryKind::Peer,
                                    i % 2 == 0 ? QStringLiteral("Li Lei") : QStringLiteral("Han"),
                                    QStringLiteral("line %1\nof two").arg(i)));
        }
        entries.insert(entries.begin() + 1, entry(EntryKind::Status, QStringLiteral("发送超时"),
                                                  QStringLiteral("line 0\nof two")));
        CPlMsgDlgPage* page = page_with(entries);
        QCOMPARE(page->entries(), Transcript::kMaxEntries);
        const std::vector<Block> blocks = blocks_of(page->transcript_document());
        QCOMPARE(blocks.size(), size_t{2} * Transcript::kMaxEntries);
        QCOMPARE(blocks.front().role, Role::OwnHeader);
        QVERIFY(blocks.front().bold);
        QCOMPARE(blocks[1].text, QStringLiteral("line 100\nof two"));
        QCOMPARE(blocks.back().text, QStringLiteral("line %1\nof two").arg(n - 1));
        QCOMPARE(blocks[blocks.size() - 2].role, Role::PeerHeader);
        // Brought forward, the page shows what it holds, scrolled to the newest.
        chat_->tabs()->setCurrentWidget(page);
        QTRY_VERIFY(page->display()->isVisible());
        QCOMPARE(page->display()->document(), &page->transcript_document());
        QTRY_VERIFY(page->display()->verticalScrollBar()->maximum() > 0);
        page->scroll_to_end();
        const QTextCursor last = page->display()->cursorForPosition(
            QPoint(20, page->display()->viewport()->height() - 20));
        QCOMPARE(last.block().text().replace(QChar::LineSeparator, QLatin1Char('\n')),
                 QStringLiteral("line %1\nof two").arg(n - 1));
    }

    // A flood of long texts: each body shows its first characters and says
    // so; the page holds no more than its bound of them.
    void aLongTextIsCut() {
        const QString long_text = QString(64 * 1024, QLatin1Char('x'));
        CPlMsgDlgPage* page = page_with({entry(EntryKind::Peer, QStringLiteral("Han"), long_text)});
        const std::vector<Block> blocks = blocks_of(page->transcript_document());
        QCOMPARE(blocks.size(), size_t{3});
        QCOMPARE(blocks[1].text.size(), Transcript::kShownLength);
        QCOMPARE(blocks[2].role, Role::Note);
        QCOMPARE(blocks[2].text, QStringLiteral("（消息过长，只显示前 10000 个字）"));
        // A character of two halves is not cut in two.
        const QString emoji = QString::fromUtf16(u"\U0001F600");
        const QString halves = QString(Transcript::kShownLength - 1, QLatin1Char('y')) + emoji;
        QCOMPARE(Transcript::shown_text(halves + "z").size(), Transcript::kShownLength - 1);
        QCOMPARE(Transcript::shown_text(QStringLiteral("a\r\nb")), QStringLiteral("a\u2028b"));
    }

    // Long texts are bounded by their characters too: a flood of them keeps
    // fewer entries, the newest, each shown as far as it is shown alone.
    void longTextsKeepFewerEntries() {
        constexpr int kLong = 300;
        std::vector<ChatEntry> entries;
        for (int i = 0; i < kLong; ++i) {
            entries.push_back(
                entry(EntryKind::Peer, QStringLiteral("Han"),
                      QStringLiteral("long %1 ")
                          .arg(i)
                          .leftJustified(Transcript::kShownLength + 1, QLatin1Char('x'))));
        }
        CPlMsgDlgPage* page = page_with(entries);
        const int most =
            static_cast<int>(Transcript::kMaxShownCharacters / Transcript::kShownLength);
        QVERIFY(page->entries() <= most);
        QVERIFY(page->entries() >= most * 8 / 10);
        const std::vector<Block> blocks = blocks_of(page->transcript_document());
        QCOMPARE(blocks.size(), size_t{3} * page->entries()); // header, body, the note it was cut
        QCOMPARE(blocks.front().role, Role::PeerHeader);
        QVERIFY(blocks[1].text.startsWith(QStringLiteral("long %1 ").arg(kLong - page->entries())));
        QVERIFY(
            blocks[blocks.size() - 2].text.startsWith(QStringLiteral("long %1 ").arg(kLong - 1)));
        QCOMPARE(blocks[blocks.size() - 2].text.size(), Transcript::kShownLength);
        // Short lines after them take the room back, up to the count's bound.
        for (int i = 0; i < Transcript::kMaxEntries; ++i) {
            page->append(
                entry(EntryKind::Peer, QStringLiteral("Han"), QStringLiteral("short %1").arg(i)));
        }
        QVERIFY(page->entries() > most);
        QVERIFY(page->entries() <= Transcript::kMaxEntries);
        const std::vector<Block> shorts = blocks_of(page->transcript_document());
        QCOMPARE(shorts.size(), size_t{2} * page->entries());
        QCOMPARE(shorts.back().text, QStringLiteral("short %1").arg(Transcript::kMaxEntries - 1));
    }

    // The web and mail addresses of a text are links over exactly their
    // characters, the text itself unchanged around them; a click or Enter
    // on one hands that address to the opener, and nothing else is a link.
    void addressesAreLinks() {
        const QString text = QStringLiteral(
            "看http://a.cn/x。 <a href=javascript:alert(1)>mailto:a@b.cn</a> file:///etc/passwd");
        CPlMsgDlgPage* page = page_with({entry(EntryKind::Peer, QStringLiteral("Han"), text)});
        QList<QUrl> opened;
        page->display()->set_opener([&opened](const QUrl& url) { opened.append(url); });
        QTextBlock body = page->transcript_document().begin();
        while (body.isValid() && Transcript::role(body) != Role::Body) {
            body = body.next();
        }
        QCOMPARE(body.text(), text);
        QStringList linked;
        for (auto it = body.begin(); !it.atEnd(); ++it) {
            const QTextFragment part = it.fragment();
            if (part.charFormat().isAnchor()) {
                QCOMPARE(part.charFormat().anchorHref(), part.text());
                linked.append(part.text());
            }
        }
        QCOMPARE(linked,
                 QStringList({QStringLiteral("http://a.cn/x"), QStringLiteral("mailto:a@b.cn")}));

        chat_->tabs()->setCurrentWidget(page);
        TranscriptDisplay* display = page->display();
        QTRY_VERIFY(display->isVisible());
        QTextCursor at(display->document());
        at.setPosition(body.position() + static_cast<int>(text.indexOf(QLatin1String("a.cn/x"))));
        QTest::mouseClick(display->viewport(), Qt::LeftButton, {},
                          display->cursorRect(at).center());
        QCOMPARE(opened, QList<QUrl>({QUrl(QStringLiteral("http://a.cn/x"))}));
        // By keyboard: Tab to each link in turn, Enter opens the one reached.
        display->moveCursor(QTextCursor::Start);
        QTest::keyClick(display, Qt::Key_Tab);
        QCOMPARE(display->focused_link(), QStringLiteral("http://a.cn/x"));
        QTest::keyClick(display, Qt::Key_Tab);
        QCOMPARE(display->focused_link(), QStringLiteral("mailto:a@b.cn"));
        QTest::keyClick(display, Qt::Key_Return);
        QCOMPARE(opened, QList<QUrl>({QUrl(QStringLiteral("http://a.cn/x")),
                                      QUrl(QStringLiteral("mailto:a@b.cn"))}));
    }

    // Lines that came out of sight: the page opens at a divider above the
    // first of them. Read further up, new lines leave the view where it is
    // and a button counts them; it goes to the newest. At the newest, new
    // lines come into view. Left, the page drops its divider.
    void unreadLinesAreMarkedAndCounted() {
        std::vector<ChatEntry> earlier;
        for (int i = 0; i < 30; ++i) {
            earlier.push_back(entry(i % 2 == 0 ? EntryKind::Own : EntryKind::Peer,
                                    i % 2 == 0 ? QStringLiteral("Li Lei") : QStringLiteral("Han"),
                                    QStringLiteral("earlier %1").arg(i)));
        }
        CPlMsgDlgPage* elsewhere = page_with({entry(EntryKind::Peer, QStringLiteral("Tom"),
                                                    QStringLiteral("another conversation"))});
        CPlMsgDlgPage* page = page_with(earlier);
        QVERIFY(chat_->tabs()->currentWidget() != page);
        const auto dividers = [page] {
            int count = 0;
            for (QTextBlock b = page->transcript_document().begin(); b.isValid(); b = b.next()) {
                count += Transcript::role(b) == Role::Divider ? 1 : 0;
            }
            return count;
        };
        // Seen once and left: the earlier lines are no longer new.
        chat_->tabs()->setCurrentWidget(page);
        QTRY_VERIFY(page->display()->isVisible());
        chat_->tabs()->setCurrentWidget(elsewhere);
        QCOMPARE(dividers(), 0);

        const QString lines = QStringLiteral("\none\ntwo\nthree\nfour\nfive\nsix\nseven\neight");
        for (int i = 1; i <= 3; ++i) {
            chat_->deliver(page->id(), false,
                           entry(EntryKind::Peer, QStringLiteral("Han"),
                                 QStringLiteral("unread %1").arg(i) + lines));
        }
        QCOMPARE(dividers(), 1);
        chat_->tabs()->setCurrentWidget(page);
        TranscriptDisplay* display = page->display();
        QScrollBar* bar = display->verticalScrollBar();
        QTRY_VERIFY(display->isVisible());
        QTextBlock divider = page->transcript_document().begin();
        while (Transcript::role(divider) != Role::Divider) {
            divider = divider.next();
        }
        QCOMPARE(divider.text(), QStringLiteral("以下为新消息"));
        QVERIFY(divider.next().next().text().startsWith(QStringLiteral("unread 1")));
        const auto in_view = [display, bar](const QTextBlock& block) {
            const QRectF place =
                display->document()->documentLayout()->blockBoundingRect(block).translated(
                    0, -bar->value());
            return place.top() >= 0 && place.bottom() <= display->viewport()->height();
        };
        QTRY_VERIFY(in_view(divider));
        QVERIFY(bar->value() < bar->maximum()); // at the divider, not at the end

        const auto arrive = [this, page](int count) {
            for (int i = 0; i < count; ++i) {
                chat_->deliver(page->id(), false,
                               entry(EntryKind::Peer, QStringLiteral("Han"),
                                     QStringLiteral("newer %1").arg(i)));
            }
        };
        QPushButton* newest = page->newest_button();
        const struct {
            const char* step;
            bool scroll_up; // first, as the user would
            std::function<void()> act;
            bool at_end;    // else: where the view was before
            QString button; // empty: hidden
        } steps[] = {
            {"scrolled up, 2 arrive", true, [&] { arrive(2); }, false,
             QStringLiteral("2 条新消息")},
            {"the count clicked",
             false,
             [&] { QTest::mouseClick(newest, Qt::LeftButton); },
             true,
             {}},
            {"at the end, 1 arrives", false, [&] { arrive(1); }, true, {}},
        };
        for (const auto& s : steps) {
            if (s.scroll_up) {
                bar->setValue(0);
            }
            const int before = bar->value();
            s.act();
            if (s.at_end) {
                QTRY_VERIFY2(bar->value() == bar->maximum(), s.step);
                QVERIFY2(in_view(page->transcript_document().lastBlock()), s.step);
            } else {
                QVERIFY2(bar->value() == before, s.step);
            }
            QVERIFY2(newest->isVisible() == !s.button.isEmpty(), s.step);
            if (!s.button.isEmpty()) {
                QCOMPARE(newest->text(), s.button);
                const QRect over = newest->geometry();
                QVERIFY2(display->rect().contains(over), s.step);
            }
        }
        // Left, the page's lines are all seen.
        chat_->tabs()->setCurrentWidget(elsewhere);
        QCOMPARE(dividers(), 0);
        // Come again and answered: seen too, the page still in front.
        arrive(1);
        QCOMPARE(dividers(), 1);
        chat_->tabs()->setCurrentWidget(page);
        QTRY_VERIFY(display->isVisible());
        page->input()->setPlainText(QStringLiteral("ok"));
        page->send();
        QCOMPARE(dividers(), 0);
        QTRY_VERIFY(bar->value() == bar->maximum()); // the answer in view
        chat_->tabs()->setCurrentWidget(elsewhere);
    }

    // A name turning the text around stays inside its isolate: the time
    // after it reads in order.
    void aNameCannotTurnTheHeaderAround() {
        CPlMsgDlgPage* page = page_with({entry(
            EntryKind::Peer, QString::fromUtf16(u"Tom \u202E& Jerry"), QStringLiteral("hi"))});
        QTextBlock first = page->transcript_document().begin();
        if (Transcript::role(first) == Role::Divider) {
            first = first.next(); // the page is out of sight: its line is marked unread
        }
        const QString header = first.text();
        QCOMPARE(header, QString::fromUtf16(u"\u2068Tom & Jerry\u2069  2026-12-14 19:30:00"));
    }
};

QTEST_MAIN(TranscriptTest)
#include "transcript_test.moc"
