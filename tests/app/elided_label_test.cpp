// A line with a name in it, in a label too narrow for it: the name is cut,
// the client's own words stay whole and in order, the whole line in the
// tool tip and the accessible name.
#include "app/gui_text.h"
#include "widgets/elided_label.h"
#include "widgets/outside_text.h"

#include <QHBoxLayout>
#include <QWidget>
#include <QtTest>

namespace {

const QString kLongName = QStringLiteral("<b>Mei</b> ") + QString(200, QLatin1Char('M'));

} // namespace

class ElidedLabelTest : public QObject {
    Q_OBJECT
private slots:
    // In windows of several widths, on one line and wrapped: what shows.
    void theNameIsCutNeverTheOwnWords() {
        struct Case {
            const char* what;
            QString before;
            QString after;
            bool wrap;
        } cases[] = {
            {"a nickname and the own state", QString(), QStringLiteral(" (在线)"), false},
            {"a chat's status line", QStringLiteral("与 "),
             QStringLiteral(" 聊天中，他/她已离线。"), true},
        };
        for (const Case& c : cases) {
            for (const int width : {160, 300, 600}) {
                const QString where = QStringLiteral("%1 at %2 px").arg(c.what).arg(width);
                QWidget window;
                auto* label = new ElidedLabel(&window);
                label->setWordWrap(c.wrap);
                auto* layout = new QHBoxLayout(&window);
                layout->addWidget(label);
                const QString line = c.before + outside_text::shown(kLongName) + c.after;
                label->setText(line);
                window.resize(width, 200);
                window.show();
                QVERIFY(QTest::qWaitForWindowExposed(&window));
                const QString shown = seen(label->text());
                QVERIFY2(label->elided(), qPrintable(where));
                QVERIFY2(shown.startsWith(c.before + QStringLiteral("<b>Mei</b>")) ||
                             shown.startsWith(c.before + QStringLiteral("<b>")),
                         qPrintable(where + ": " + shown));
                QVERIFY2(shown.contains(QChar(u'\u2026') + c.after),
                         qPrintable(where + ": " + shown));
                QVERIFY2(shown.endsWith(c.after), qPrintable(where));
                QCOMPARE(label->textFormat(), Qt::PlainText);
                QCOMPARE(label->toolTip(), line);
                QCOMPARE(label->accessibleName(), line);
                QCOMPARE(label->full_text(), line);
                const QFontMetrics metrics = label->fontMetrics();
                if (c.wrap) {
                    // The name in a line at most: a few lines in all.
                    const int lines = label->heightForWidth(label->width()) / metrics.lineSpacing();
                    QVERIFY2(lines <= 4,
                             qPrintable(where + QStringLiteral(": %1 lines").arg(lines)));
                } else {
                    QVERIFY2(metrics.horizontalAdvance(label->text()) <= label->width(),
                             qPrintable(where));
                    // It may be made as narrow as its own words with "…".
                    QVERIFY(label->minimumSizeHint().width() <
                            metrics.horizontalAdvance(c.after) * 2 + 20);
                }
            }
        }
    }

    // A line that fits shows whole, without a tool tip; widened, a cut name
    // comes back whole.
    void aLineThatFitsShowsWhole() {
        QWidget window;
        auto* label = new ElidedLabel(&window);
        auto* layout = new QHBoxLayout(&window);
        layout->addWidget(label);
        const QString line =
            outside_text::shown(QStringLiteral("Mei & co")) + QStringLiteral(" (在线)");
        label->setText(line);
        window.resize(400, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(label->text(), line);
        QVERIFY(!label->elided());
        QVERIFY(label->toolTip().isEmpty());
        label->setText(outside_text::shown(kLongName) + QStringLiteral(" (在线)"));
        QVERIFY(label->elided());
        label->setText(line);
        QCOMPARE(label->text(), line);
        QVERIFY(label->toolTip().isEmpty());
    }
};

QTEST_MAIN(ElidedLabelTest)
#include "elided_label_test.moc"
