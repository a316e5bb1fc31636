// The history viewer on a real store (its own worker thread): paging by
// ten with its label, "删除所有记录" with its question, and the search that
// finds a text inside lines, newest first, marked where it stands.
#include "app/gui_text.h"
#include "chat/history_viewer.h"
#include "store/history_store.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

namespace {

QMessageBox* open_question() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box != nullptr && box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

MsgLogRow line(int32_t id, int n, std::u16string text) {
    return MsgLogRow{id, u"韩梅梅", 2026, 12, 14, 9, 0, n % 60, std::move(text)};
}

} // namespace

class HistoryViewerTest : public QObject {
    Q_OBJECT

    TempDir dir_;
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
        QCOMPARE(viewer->page_label(), QStringLiteral("1-10/25"));
        QVERIFY(viewer->text().startsWith(QStringLiteral("韩梅梅(2026-12-14 09:00:01)\nline 1\n")));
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
        press(*eleven, CPlMsgLogDlg::kNext);
        QCOMPARE(eleven->page_label(), QStringLiteral("11-11/11"));
        QCOMPARE(eleven->text(), QStringLiteral("韩梅梅(2026-12-14 09:00:11)\neleven 11"));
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
        QVERIFY(viewer->text().startsWith(QStringLiteral("韩梅梅(2026-12-14 09:00:02)\nWeekend")));
        QVERIFY(viewer->text().endsWith(QStringLiteral("我们周末去公园散步")));
        QCOMPARE(viewer->marks(), 2);
        if (const char* folder = getenv("PELLIO_SCREENSHOT_DIR")) {
            QTest::qWait(300);
            QVERIFY(viewer->grab().save(QString::fromLocal8Bit(folder) + "/history-viewer.png"));
        }
        viewer->search_field()->setText(QStringLiteral("weekend")); // Latin letters without case,
        press(*viewer, CPlMsgLogDlg::kSearch);                      // twice in a line
        QVERIFY(viewer->isVisible());
        QCOMPARE(viewer->page_label(), QStringLiteral("找到 1 条"));
        QCOMPARE(viewer->marks(), 2);
        viewer->search(QStringLiteral("不在这里"));
        QTRY_VERIFY(viewer->settled());
        QCOMPARE(viewer->page_label(), QStringLiteral("找到 0 条"));
        QCOMPARE(viewer->text(), QString());
        viewer->search_field()->clear(); // back to the pages
        QTRY_VERIFY(viewer->settled());
        QCOMPARE(viewer->page_label(), QStringLiteral("1-3/3"));
        QCOMPARE(viewer->marks(), 0);
    }

    void deleteAllAsksFirst() {
        auto viewer = open(25);
        viewer->command(CPlMsgLogDlg::kDeleteAll);
        QTRY_VERIFY(open_question() != nullptr);
        QCOMPARE(open_question()->defaultButton(), open_question()->button(QMessageBox::Cancel));
        open_question()->button(QMessageBox::Cancel)->click();
        QTest::qWait(100);
        QTRY_VERIFY(viewer->settled());
        QCOMPARE(viewer->page_label(), QStringLiteral("1-10/25"));
        viewer->command(CPlMsgLogDlg::kDeleteAll);
        QTRY_VERIFY(open_question() != nullptr);
        open_question()->button(QMessageBox::Ok)->click();
        QTRY_COMPARE(viewer->page_label(), QStringLiteral("0-0/0"));
        QCOMPARE(viewer->text(), QString());
    }
};

QTEST_MAIN(HistoryViewerTest)
#include "history_viewer_test.moc"
