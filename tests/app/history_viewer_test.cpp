// The history viewer on a real store (its own worker thread): paging by
// ten with its label from the newest page, "删除所有记录" with its question,
// the search that finds a text inside lines, newest first, marked where it
// stands, and the lines drawn as a transcript (a header, the text below).
#include "app/gui_text.h"
#include "chat/history_viewer.h"
#include "chat/transcript.h"
#include "chat/transcript_display.h"
#include "store/history_store.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBlock>
#include <QTextEdit>
#include <QtTest>

namespace {

// The box is a window of its own, so it is looked for among the top-level widgets. A dismissed box
// that still exists is passed over because it is hidden. The result is null until a box is up, so
// callers poll for it before they use it.
QMessageBox* open_question() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box != nullptr && box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

MsgLogRow line(int32_t id, int n, std::u16string text, std::u16string sender = u"韩梅梅",
               EntryKind kind = EntryKind::Peer) {
    MsgLogRow row{id, std::move(sender), 2026, 12, 14, 9, 0, n % 60, std::move(text)};
    row.kind = kind;
    return row;
}

// Each block of what the viewer shows: its role and its text as read.
std::vector<std::pair<Transcript::Role, QString>> blocks_of(const CPlMsgLogDlg& viewer) {
    std::vector<std::pair<Transcript::Role, QString>> blocks;
    for (QTextBlock block = viewer.display()->document()->begin(); block.isValid();
         block = block.next()) {
        blocks.emplace_back(Transcript::role(block),
                            seen(block.text()).replace(QChar::LineSeparator, QLatin1Char('\n')));
    }
    return blocks;
}

} // namespace

class HistoryViewerTest : public QObject {
    Q_OBJECT

    TempDir dir_;
    // Declared after the directory, so it is destroyed first, while the directory still exists.
    client::HistoryStore store_;

    // A viewer on a conversation, once its first page is shown.
    std::unique_ptr<CPlMsgLogDlg> open(int32_t id, const QString& name = QStringLiteral("Meimei")) {
        auto viewer = std::make_unique<CPlMsgLogDlg>(store_, id, name);
        viewer->show();
        if (!QTest::qWaitFor([&viewer] { return viewer->settled(); })) {
            qWarning("the first page never came");
        }
        return viewer;
    }

    // A failed wait leaves only this helper; the test that called it goes on to its next check.
    static void press(CPlMsgLogDlg& viewer, int id) {
        QTest::mouseClick(viewer.findChild<QPushButton*>(QString::number(id)), Qt::LeftButton);
        QTRY_VERIFY(viewer.settled());
    }

private slots:
    void initTestCase() {
        bool opened = false;
        store_.open(dir_ / "13900000001.db", [&opened](bool ok) { opened = ok; });
        store_.flush();
        QVERIFY(opened);
        for (int n = 1; n <= 25; ++n) {
            store_.append(line(25, n, u"line " + QString::number(n).toStdU16String()));
        }
        for (int n = 1; n <= 10; ++n) {
            store_.append(line(10, n, u"ten"));
        }
        for (int n = 1; n <= 11; ++n) {
            store_.append(line(11, n, u"eleven " + QString::number(n).toStdU16String()));
        }
        store_.append(line(30, 1, u"我们周末去公园散步"));
        store_.append(line(30, 2, u"Weekend plans: 公园 or the Weekend market"));
        store_.append(line(30, 3, u"明天见"));
        // A text holding line breaks before the word found, and one whose
        // lines look like a header of the user's.
        store_.append(line(31, 1, u"see you", u"Li Lei", EntryKind::Own));
        store_.append(line(31, 2, u"one\r\ntwo\r\nthree 公园 four\r\n公园", u"Han Meimei"));
        store_.append(
            line(31, 3, u"ok\r\nLi Lei(2026-12-14 09:00:03)\r\nI will pay.", u"Han Meimei"));
        store_.append(line(31, 4, u"see you", u"发送超时", EntryKind::Unknown)); // as stored before
        store_.append(line(32, 1, u"the map: https://a.cn/map?d=1. javascript:alert(1)"));
        store_.flush();
    }

    // A contact's name is their own words: its override goes, and the
    // title's words stay around it.
    void theTitleKeepsItsWordsAroundTheName() {
        auto viewer = open(25, QString::fromUtf16(u"Tom \u202E& Jerry"));
        const QString title = viewer->findChild<QLabel*>(QStringLiteral("1087"))->text();
        QCOMPARE(title, QString::fromUtf16(u"与 \u2068Tom & Jerry\u2069 的聊天记录"));
    }

    void pagesByTenWithTheirLabel() {
        auto viewer = open(25);
        QCOMPARE(viewer->windowTitle(), QStringLiteral("聊天记录"));
        QCOMPARE(seen(viewer->findChild<QLabel*>(QStringLiteral("1087"))->text()),
                 QStringLiteral("与 Meimei 的聊天记录"));
        // It opens on the newest lines.
        QCOMPARE(viewer->page_label(), QStringLiteral("21-25/25"));
        QVERIFY(
            seen(viewer->text()).endsWith(QStringLiteral("韩梅梅  2026-12-14 09:00:25\nline 25")));
        press(*viewer, CPlMsgLogDlg::kPrevious);
        QCOMPARE(viewer->page_label(), QStringLiteral("11-20/25"));
        press(*viewer, CPlMsgLogDlg::kFirst);
        QCOMPARE(viewer->page_label(), QStringLiteral("1-10/25"));
        QVERIFY(seen(viewer->text())
                    .startsWith(QStringLiteral("韩梅梅  2026-12-14 09:00:01\nline 1\n")));
        press(*viewer, CPlMsgLogDlg::kNext);
        QCOMPARE(viewer->page_label(), QStringLiteral("11-20/25"));
        press(*viewer, CPlMsgLogDlg::kNext);
        QCOMPARE(viewer->page_label(), QStringLiteral("21-25/25"));
        QVERIFY(viewer->text().endsWith(QStringLiteral("\nline 25")));
        press(*viewer, CPlMsgLogDlg::kNext); // nothing after the last page
        QCOMPARE(viewer->page_label(), QStringLiteral("21-25/25"));
        press(*viewer, CPlMsgLogDlg::kFirst);
        QCOMPARE(viewer->page_label(), QStringLiteral("1-10/25"));
        press(*viewer, CPlMsgLogDlg::kLast);
        QCOMPARE(viewer->page_label(), QStringLiteral("21-25/25"));
        press(*viewer, CPlMsgLogDlg::kPrevious);
        QCOMPARE(viewer->page_label(), QStringLiteral("11-20/25"));

        auto ten = open(10);
        QCOMPARE(ten->page_label(), QStringLiteral("1-10/10"));
        press(*ten, CPlMsgLogDlg::kNext);
        press(*ten, CPlMsgLogDlg::kLast);
        QCOMPARE(ten->page_label(), QStringLiteral("1-10/10"));

        auto eleven = open(11);
        QCOMPARE(eleven->page_label(), QStringLiteral("11-11/11"));
        QCOMPARE(seen(eleven->text()), QStringLiteral("韩梅梅  2026-12-14 09:00:11\neleven 11"));
        press(*eleven, CPlMsgLogDlg::kNext); // nothing newer
        QCOMPARE(eleven->page_label(), QStringLiteral("11-11/11"));
        press(*eleven, CPlMsgLogDlg::kPrevious);
        QCOMPARE(eleven->page_label(), QStringLiteral("1-10/11"));

        auto none = open(99);
        QVERIFY(none->settled());
        QCOMPARE(none->page_label(), QStringLiteral("0-0/0"));
        QCOMPARE(none->text(), QString());
    }

    void searchFindsTextsInsideLinesAndMarksThem() {
        auto viewer = open(30);
        viewer->search_field()->setText(QStringLiteral("公园"));
        QTest::keyClick(viewer->search_field(), Qt::Key_Return);
        QTRY_VERIFY(viewer->settled());
        QVERIFY(viewer->isVisible()); // Enter searched; it did not close the viewer
        QCOMPARE(viewer->page_label(), QStringLiteral("找到 2 条"));
        // Newest first, each with its sender and time.
        QVERIFY(seen(viewer->text())
                    .startsWith(QStringLiteral("韩梅梅  2026-12-14 09:00:02\nWeekend")));
        QVERIFY(viewer->text().endsWith(QStringLiteral("我们周末去公园散步")));
        QCOMPARE(viewer->marked_texts(), QStringList(2, QStringLiteral("公园")));
        if (const char* folder = getenv("PELLIO_SCREENSHOT_DIR")) {
            QTest::qWait(300);
            QVERIFY(viewer->grab().save(QString::fromLocal8Bit(folder) + "/history-viewer.png"));
        }
        viewer->search_field()->setText(QStringLiteral("weekend")); // Latin letters without case,
        press(*viewer, CPlMsgLogDlg::kSearch);                      // twice in a line
        QVERIFY(viewer->isVisible());
        QCOMPARE(viewer->page_label(), QStringLiteral("找到 1 条"));
        QCOMPARE(viewer->marked_texts(), QStringList({"Weekend", "Weekend"}));
        viewer->search(QStringLiteral("不在这里"));
        QTRY_VERIFY(viewer->settled());
        QCOMPARE(viewer->page_label(), QStringLiteral("找到 0 条"));
        QCOMPARE(viewer->text(), QString());
        viewer->search_field()->clear(); // back to the pages
        QTRY_VERIFY(viewer->settled());
        QCOMPARE(viewer->page_label(), QStringLiteral("1-3/3"));
        QCOMPARE(viewer->marks(), 0);
    }

    // Line breaks before the word found (CR LF in the store, one break on
    // the screen) leave the marks on the word itself.
    void marksLandOnTheWordAfterLineBreaks() {
        auto viewer = open(31);
        viewer->search(QStringLiteral("公园"));
        QTRY_VERIFY(viewer->settled());
        QCOMPARE(viewer->page_label(), QStringLiteral("找到 1 条"));
        QCOMPARE(viewer->marked_texts(), QStringList(2, QStringLiteral("公园")));
        viewer->search(QStringLiteral("pay"));
        QTRY_VERIFY(viewer->settled());
        QCOMPARE(viewer->marked_texts(), QStringList(QStringLiteral("pay")));
    }

    // The lines as a transcript: the look-alike header in its body, the
    // user's line told apart, the send result stored before kinds were
    // kept a note under the line it is about.
    void linesAreDrawnAsATranscript() {
        auto viewer = open(31);
        const std::vector<std::pair<Transcript::Role, QString>> expected = {
            // The user's own line, by its kept kind (the viewer knows no name here).
            {Transcript::Role::OwnHeader, QStringLiteral("Li Lei  2026-12-14 09:00:01")},
            {Transcript::Role::Body, QStringLiteral("see you")},
            {Transcript::Role::Note, QStringLiteral("发送超时  2026-12-14 09:00:04")},
            {Transcript::Role::PeerHeader, QStringLiteral("Han Meimei  2026-12-14 09:00:02")},
            {Transcript::Role::Body, QStringLiteral("one\ntwo\nthree 公园 four\n公园")},
            {Transcript::Role::PeerHeader, QStringLiteral("Han Meimei  2026-12-14 09:00:03")},
            {Transcript::Role::Body,
             QStringLiteral("ok\nLi Lei(2026-12-14 09:00:03)\nI will pay.")},
        };
        const auto drawn = blocks_of(*viewer);
        QCOMPARE(drawn.size(), expected.size());
        for (size_t i = 0; i < drawn.size(); ++i) {
            QCOMPARE(drawn[i], expected[i]);
        }
    }

    // A stored address is a link here too, opened by a click; a search
    // marks the words inside it all the same.
    void addressesAreLinks() {
        auto viewer = open(32);
        auto* display = qobject_cast<TranscriptDisplay*>(viewer->display());
        QVERIFY(display != nullptr);
        QList<QUrl> opened;
        display->set_opener([&opened](const QUrl& url) { opened.append(url); });
        QTextBlock body = display->document()->lastBlock();
        QCOMPARE(Transcript::role(body), Transcript::Role::Body);
        const int at = static_cast<int>(body.text().indexOf(QLatin1String("a.cn")));
        QTextCursor cursor(display->document());
        cursor.setPosition(body.position() + at);
        QTest::mouseClick(display->viewport(), Qt::LeftButton, {},
                          display->cursorRect(cursor).center());
        QCOMPARE(opened, QList<QUrl>({QUrl(QStringLiteral("https://a.cn/map?d=1"))}));
        viewer->search(QStringLiteral("a.cn/map"));
        QTRY_VERIFY(viewer->settled());
        QCOMPARE(viewer->marked_texts(), QStringList(QStringLiteral("a.cn/map")));
    }

    void deleteAllAsksFirst() {
        auto viewer = open(25);
        viewer->command(CPlMsgLogDlg::kDeleteAll);
        QTRY_VERIFY(open_question() != nullptr);
        QCOMPARE(open_question()->defaultButton(), open_question()->button(QMessageBox::Cancel));
        open_question()->button(QMessageBox::Cancel)->click();
        QTest::qWait(100);
        QTRY_VERIFY(viewer->settled());
        QCOMPARE(viewer->page_label(), QStringLiteral("21-25/25"));
        viewer->command(CPlMsgLogDlg::kDeleteAll);
        QTRY_VERIFY(open_question() != nullptr);
        open_question()->button(QMessageBox::Ok)->click();
        QTRY_COMPARE(viewer->page_label(), QStringLiteral("0-0/0"));
        QCOMPARE(viewer->text(), QString());
    }
};

// Qt Test makes the QApplication that widgets need. The moc include has to follow because the
// Q_OBJECT class stands in a .cpp file.
QTEST_MAIN(HistoryViewerTest)
#include "history_viewer_test.moc"
