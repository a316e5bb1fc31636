// Outside text as the client's labels show it: bidi controls gone, in an
// isolate of its own, at most 500 characters.
#include "widgets/outside_text.h"

#include <QtTest>

namespace {

// Wraps text in U+2068 (first strong isolate) and U+2069 (pop directional isolate), the pair
// expected around each non-empty result; the empty case expects no marks at all.
QString isolated(const QString& text) {
    return QChar(u'\u2068') + text + QChar(u'\u2069');
}

} // namespace

class OutsideTextTest : public QObject {
    Q_OBJECT
private slots:
    void controlsGoAndTheTextIsIsolated() {
        const QString a500(500, QLatin1Char('a'));
        // U+1F600 takes two UTF-16 units, so 501 of them fill 1002 units: one character over the
        // limit. The expected left(1000) is 500 whole pairs; a limit counted in units would stop
        // after 250.
        const QString smiles = QString::fromUtf16(u"\U0001F600").repeated(501);
        struct Case {
            const char* what;
            QString text;
            QString shown;
        };
        // The rows around 500 fix the order of work: a500 plus a control stays whole, so controls
        // must go before the length is counted. The ellipsis comes on top of the 500 kept
        // characters, not in place of the last.
        const Case cases[] = {
            {"plain text", QStringLiteral("Tom & Jerry"), isolated(QStringLiteral("Tom & Jerry"))},
            {"Chinese", QStringLiteral("韩梅梅"), isolated(QStringLiteral("韩梅梅"))},
            {"an override inside a name", QString::fromUtf16(u"evil\u202Egnp.exe"),
             isolated(QStringLiteral("evilgnp.exe"))},
            {"every embedding and override",
             QString::fromUtf16(u"\u202Aa\u202Bb\u202Cc\u202Dd\u202Ee"),
             isolated(QStringLiteral("abcde"))},
            {"an isolate inside", QString::fromUtf16(u"x\u2066y\u2067z\u2068w\u2069!"),
             isolated(QStringLiteral("xyzw!"))},
            {"Hebrew keeps its letters", QString::fromUtf16(u"\u05E9\u05DC\u05D5\u05DD"),
             isolated(QString::fromUtf16(u"\u05E9\u05DC\u05D5\u05DD"))},
            {"500 characters stay whole", a500, isolated(a500)},
            {"controls do not count", a500 + QChar(u'\u202E'), isolated(a500)},
            {"one more is cut", a500 + QLatin1Char('b'), isolated(a500 + QChar(u'\u2026'))},
            {"a megabyte is cut", QString(1 << 20, QLatin1Char('a')),
             isolated(a500 + QChar(u'\u2026'))},
            {"pairs count once and stay whole", smiles,
             isolated(smiles.left(1000) + QChar(u'\u2026'))},
            {"empty", QString(), QString()},
        };
        for (const Case& c : cases) {
            const QString got = outside_text::shown(c.text);
            // The length, not the text: a megabyte would drown the report.
            QVERIFY2(got == c.shown,
                     qPrintable(QStringLiteral("%1: %2 characters").arg(c.what).arg(got.size())));
        }
    }

    // Qt reads a single ampersand in a tab's text as a shortcut mark, so a literal one has to be
    // doubled.
    void aTabShowsItsAmpersands() {
        QCOMPARE(outside_text::tab_title(QStringLiteral("Tom & Jerry")),
                 isolated(QStringLiteral("Tom && Jerry")));
        // With the override gone "&x" remains, and its ampersand is doubled inside the isolate.
        QCOMPARE(outside_text::tab_title(QString::fromUtf16(u"&\u202Ex")),
                 isolated(QStringLiteral("&&x")));
    }
};

QTEST_MAIN(OutsideTextTest)
#include "outside_text_test.moc"
