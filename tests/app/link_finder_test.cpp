// The addresses in a text that become links: web and mail addresses only,
// cut where the sentence around them takes over.
#include "widgets/link_finder.h"

#include <QtTest>

namespace {

// Collects the addresses in the order find() gives them. If a link's start and length don't cut
// its own href out of the text, the whole result becomes one "(misplaced: ...)" entry, which
// equals no expected list, so the calling test fails and prints the address.
QStringList hrefs(const QString& text) {
    QStringList found;
    for (const link_finder::Link& link : link_finder::find(text)) {
        // The link is the text as written, where it is written.
        if (text.sliced(link.start, link.length) != link.href) {
            return {QStringLiteral("(misplaced: %1)").arg(link.href)};
        }
        found.append(link.href);
    }
    return found;
}

} // namespace

// QtTest runs each private slot as a test of its own. The slots share no state, so they may run
// singly or in any order.
class LinkFinderTest : public QObject {
    Q_OBJECT

private slots:
    void findsWebAndMailAddresses() {
        // Its closing parenthesis has a partner inside the address and must stay. In "(see ...)."
        // the last parenthesis was opened before the address, so it is cut together with the full
        // stop.
        const QString wiki = QStringLiteral("https://en.wikipedia.org/wiki/A_(b)");
        const struct {
            QString text;
            QStringList links;
        } cases[] = {
            {QStringLiteral("看http://a.cn。"), {QStringLiteral("http://a.cn")}},
            {QStringLiteral("see http://a.cn."), {QStringLiteral("http://a.cn")}},
            {QStringLiteral("(http://a.cn/x)"), {QStringLiteral("http://a.cn/x")}},
            {wiki, {wiki}},
            {QStringLiteral("(see ") + wiki + QStringLiteral(")."), {wiki}},
            {QStringLiteral("[http://a.cn/x]"), {QStringLiteral("http://a.cn/x")}},
            {QStringLiteral("<a href=http://x>click</a>"), {QStringLiteral("http://x")}},
            {QStringLiteral("<a href=\"http://x/y\">"), {QStringLiteral("http://x/y")}},
            {QStringLiteral("file:///etc/passwd"), {}},
            {QStringLiteral("javascript:alert(1)"), {}},
            {QStringLiteral("data:text/html,<b>x</b> ftp://a.cn"), {}},
            {QStringLiteral("HTTP://A.CN"), {QStringLiteral("HTTP://A.CN")}},
            {QStringLiteral("mail mailto:a@b.cn!"), {QStringLiteral("mailto:a@b.cn")}},
            {QStringLiteral("http:// and https:/// and mailto:"), {}},
            {QStringLiteral("xhttp://a.cn"), {}},
            {QStringLiteral("http://a.cn/p,q;r?s=(2)&t='u'#f!"),
             {QStringLiteral("http://a.cn/p,q;r?s=(2)&t='u'#f")}},
            {QStringLiteral("http://a.cn https://b.cn/p?q=1#f"),
             {QStringLiteral("http://a.cn"), QStringLiteral("https://b.cn/p?q=1#f")}},
            {QStringLiteral("line\u2028http://a.cn\u2028next"), {QStringLiteral("http://a.cn")}},
        };
        for (const auto& c : cases) {
            // The lists are compared whole, so a missing, extra or reordered link fails too. The
            // first failing row ends the slot, and the rows after it are not tried.
            QVERIFY2(hrefs(c.text) == c.links,
                     qPrintable(c.text + QStringLiteral(" -> ") + hrefs(c.text).join(u' ')));
        }
    }

    // Sentence punctuation right after an address belongs to the sentence.
    void punctuationAfterIsNotTheLink() {
        const QString trailing = QStringLiteral(",;:!?'\"，。！？；：」）》");
        for (const QChar c : trailing) {
            // The word after the mark shows that the cut doesn't depend on the text ending there.
            // A comma between address characters, as in "p,q" above, stays in the link.
            const QString text = QStringLiteral("「去http://a.cn/x") + c + QStringLiteral("吧");
            QVERIFY2(hrefs(text) == QStringList(QStringLiteral("http://a.cn/x")), qPrintable(text));
        }
    }

    // A huge or endless-looking text is looked at once: the address is
    // found whole, and a text of half-addresses is no link at all.
    void longTextsInOnePass() {
        const QString path(10000, QLatin1Char('x'));
        const QString url = QStringLiteral("http://a.cn/") + path;
        QCOMPARE(hrefs(QStringLiteral("go ") + url + QStringLiteral(".")), QStringList(url));
        QString halves;
        for (int i = 0; i < 20000; ++i) {
            // Each piece has a scheme but only one slash, giving 140000 characters with 20000
            // false starts.
            halves += QStringLiteral("http:/)");
        }
        QCOMPARE(hrefs(halves), QStringList());
        // None of these parentheses has an opener, so all 100000 must go. Recounting the rest
        // after each one dropped would take about 5 billion steps.
        const QString closers = QStringLiteral("http://a.cn/") + QString(100000, QLatin1Char(')'));
        QCOMPARE(hrefs(closers), QStringList(QStringLiteral("http://a.cn/")));
    }

    // What is opened is parsed strictly and its scheme checked again.
    void onlyWebAndMailOpen() {
        const struct {
            const char* href;
            const char* opened; // empty: not opened
        } cases[] = {
            {"http://a.cn/x", "http://a.cn/x"},
            {"HTTP://A.CN", "http://a.cn"},
            {"mailto:a@b.cn", "mailto:a@b.cn"},
            {"javascript:alert(1)", ""},
            {"file:///etc/passwd", ""},
            {"http://a b.cn", ""},
            {"http://", ""},
            {"mailto:", ""},
            {"", ""},
        };
        for (const auto& c : cases) {
            const QUrl url = link_finder::openable(QString::fromLatin1(c.href));
            // An invalid QUrl stands for a refusal, so an address wrongly opened fails here just
            // as one wrongly refused does.
            QVERIFY2(url.isValid() == (*c.opened != '\0'), c.href);
            if (url.isValid()) {
                QCOMPARE(url, QUrl(QString::fromLatin1(c.opened)));
            }
        }
    }
};

// No application object is created, so the code tested here has to work without one.
QTEST_APPLESS_MAIN(LinkFinderTest)
#include "link_finder_test.moc"
