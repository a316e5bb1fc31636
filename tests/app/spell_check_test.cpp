// Spelling in the message box, as the user sees it: which words of what is
// typed are underlined, what the context menu offers for one, and which
// dictionary a locale gets (or none, quietly).
#include "chat/input_spelling.h"
#include "platform/spell_checker.h"
#include "support/temp_dir.h"

#include <QMenu>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QtTest>

namespace {

// Types into a real QPlainTextEdit with an InputSpelling attached, then reads back the formats
// laid over its text blocks and the entries of the menu it builds. The user's option is a local
// flag that InputSpelling asks for through a callback, so a test can flip it midway. The last test
// builds checkers of its own over a temporary folder, to see which dictionary name for_locale
// settles on.
const QString kSystemDictionaries = QStringLiteral("/usr/share/hunspell");

// The underlined pieces of the input's text, in order.
QStringList underlined(const QPlainTextEdit& input) {
    QStringList pieces;
    for (QTextBlock block = input.document()->begin(); block.isValid(); block = block.next()) {
        // These ranges belong to the block's layout, not to the document's own character formats.
        // Their starts count from the block's beginning, hence the cut from block.text().
        for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
            if (range.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline) {
                pieces << block.text().mid(range.start, range.length);
            }
        }
    }
    return pieces;
}

// Keeps one entry for each action, in order, so an index found here is also valid in
// menu.actions(). A separator shows up as an empty string, which is how the menu test finds where
// the suggestions end.
QStringList texts(const QMenu& menu) {
    QStringList shown;
    for (const QAction* action : menu.actions()) {
        shown << action->text();
    }
    return shown;
}

} // namespace

// The English checker is loaded once with the test object and lent as a raw pointer to inputs that
// live only within one test, so it outlasts them.
class SpellCheckTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SpellChecker> english_ =
        SpellChecker::for_locale(QStringLiteral("en_US"), {kSystemDictionaries});

private slots:
    // A failure here makes Qt Test skip the test functions, so they can use english_ without
    // checking it.
    void initTestCase() {
        QVERIFY2(english_ != nullptr, "hunspell-en-us is not installed (scripts/bootstrap)");
    }

    void misspeltWordsAreUnderlinedAndNothingElse() {
        struct Case {
            QString typed;
            QStringList flagged;
        };
        // The full-width comma ends a word, so "teh" after it is flagged, while "你好teh" without
        // one is left alone. The emoji takes two UTF-16 units: "teh" starts at 3 there, and a
        // range counted in characters would start at 2 and yield " te".
        const Case cases[] = {
            {QStringLiteral("teh"), {QStringLiteral("teh")}},
            {QStringLiteral("the"), {}},
            {QStringLiteral("你好"), {}},
            {QStringLiteral("你好，teh 朋友"), {QStringLiteral("teh")}},
            {QStringLiteral("你好teh"), {}}, // one word with Chinese in it
            {QStringLiteral("https://example.com/tehh?q=wrnog"), {}},
            {QStringLiteral("see www.tehh.org or mial@exmaple.com"), {}},
            {QStringLiteral("notes.txtt"), {}},
            {QStringLiteral("12345"), {}},
            {QStringLiteral("mp3 4th 3.14 teh2"), {}},
            {QStringLiteral("don't doesn’t"), {}},
            {QStringLiteral("I said teh, not \"wrnog\"."),
             {QStringLiteral("teh"), QStringLiteral("wrnog")}},
            {QStringLiteral("first line\nsecnod line"), {QStringLiteral("secnod")}},
            {QStringLiteral("😀 teh 😀"), {QStringLiteral("teh")}},
        };
        QPlainTextEdit input;
        bool enabled = true;
        new InputSpelling(&input, english_.get(), [&enabled] { return enabled; });
        for (const Case& entry : cases) {
            input.setPlainText(entry.typed);
            // No event loop runs in between, so the underlines must be in place when setPlainText
            // returns.
            QCOMPARE(underlined(input), entry.flagged);
        }
        // The option off: nothing is underlined, at once when the input is used again.
        input.setPlainText(QStringLiteral("teh wrnog"));
        QCOMPARE(underlined(input).size(), 2);
        enabled = false;
        // Flipping the local flag notifies nobody; the focus event is what makes the spelling look
        // again while the text stays the same.
        QFocusEvent focus(QEvent::FocusIn);
        QApplication::sendEvent(&input, &focus);
        QVERIFY(underlined(input).isEmpty());
        input.setPlainText(QStringLiteral("teh"));
        QVERIFY(underlined(input).isEmpty());
        enabled = true;
        QApplication::sendEvent(&input, &focus);
        QCOMPARE(underlined(input), QStringList{QStringLiteral("teh")});
    }

    void theContextMenuOffersTheDictionarysWords() {
        QPlainTextEdit input;
        bool enabled = true;
        auto* spelling = new InputSpelling(&input, english_.get(), [&enabled] { return enabled; });
        input.resize(300, 100);
        input.show();
        // The click point below comes from cursorRect, so the input is given a size and shown
        // first.
        QVERIFY(QTest::qWaitForWindowExposed(&input));
        input.setPlainText(QStringLiteral("say teh word"));
        QTextCursor inside(input.document());
        // Position 5 of "say teh word" lies between the "t" and the "e" of the misspelt word.
        inside.setPosition(5);
        const QPoint at = input.cursorRect(inside).center();
        std::unique_ptr<QMenu> menu(spelling->make_menu(at));
        const QStringList shown = texts(*menu);
        // Checked first, since indexOf gives -1 for a missing entry, which would pass the order
        // check below and then be used as an index.
        QVERIFY2(shown.contains(QStringLiteral("the")), qPrintable(shown.join('|')));
        // The usual entries follow the suggestions.
        QVERIFY(shown.indexOf(QStringLiteral("the")) < shown.indexOf(QString()));
        QVERIFY(menu->actions().size() > shown.indexOf(QString()) + 1);
        menu->actions().at(shown.indexOf(QStringLiteral("the")))->trigger();
        QCOMPARE(input.toPlainText(), QStringLiteral("say the word"));
        QVERIFY(underlined(input).isEmpty());

        // A word spelt right, or the option off: only the usual entries.
        const int usual = static_cast<int>(
            std::unique_ptr<QMenu>(input.createStandardContextMenu())->actions().size());
        // The replacement is as long as the word it replaced, so the same point now falls on
        // "the".
        QCOMPARE(std::unique_ptr<QMenu>(spelling->make_menu(at))->actions().size(), usual);
        input.setPlainText(QStringLiteral("say teh word"));
        // Switched off after the text was set and with no focus event, so the menu has to ask the
        // option itself.
        enabled = false;
        QCOMPARE(std::unique_ptr<QMenu>(spelling->make_menu(at))->actions().size(), usual);
    }

    // The locale's dictionary, else one of its language, else English;
    // none of them: no checker, and nothing said about it.
    void eachLocaleGetsItsDictionaryOrEnglishOrNone() {
        TempDir dir;
        const QString folder = QString::fromStdString(dir.path().string());
        // The copies all hold the en_US words; only their file names matter to the choice.
        const auto copy_as = [&folder](const QString& name) {
            for (const QString& extension : {QStringLiteral(".aff"), QStringLiteral(".dic")}) {
                // QVERIFY returns from the lambda alone: a failed copy fails the test, but the
                // lines after the call still run.
                QVERIFY(QFile::copy(kSystemDictionaries + QStringLiteral("/en_US") + extension,
                                    folder + QLatin1Char('/') + name + extension));
            }
        };
        copy_as(QStringLiteral("de_AT"));
        copy_as(QStringLiteral("en_GB"));
        copy_as(QStringLiteral("pt_BR"));
        const QStringList both{folder, kSystemDictionaries};
        struct Case {
            QString locale;
            QStringList folders;
            QString chosen;
        };
        // With both folders zh_CN gets en_US although the folder holding en_GB is listed first;
        // en_GB is taken only when en_US is not to be found.
        const Case cases[] = {
            {QStringLiteral("pt_BR"), both, QStringLiteral("pt_BR")},
            {QStringLiteral("de_DE"), both, QStringLiteral("de_AT")},
            {QStringLiteral("zh_CN"), both, QStringLiteral("en_US")},
            {QStringLiteral("zh_CN"), {folder}, QStringLiteral("en_GB")},
            {QStringLiteral("C"), {kSystemDictionaries}, QStringLiteral("en_US")},
            {QStringLiteral("en_US"), {folder + QStringLiteral("/missing")}, QString()},
        };
        // The pattern matches any text, so from here to the end of this test a single warning
        // fails it.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        for (const Case& entry : cases) {
            const auto checker = SpellChecker::for_locale(entry.locale, entry.folders);
            QCOMPARE(checker ? checker->dictionary() : QString(), entry.chosen);
        }
        // No dictionary: the input shows no underline and the menu its usual entries.
        QPlainTextEdit input;
        // The option is on here, so only the null checker can account for the missing underline.
        auto* spelling = new InputSpelling(&input, nullptr, [] { return true; });
        input.setPlainText(QStringLiteral("teh"));
        QVERIFY(underlined(input).isEmpty());
        QCOMPARE(std::unique_ptr<QMenu>(spelling->make_menu(QPoint(2, 2)))->actions().size(),
                 std::unique_ptr<QMenu>(input.createStandardContextMenu())->actions().size());
    }
};

QTEST_MAIN(SpellCheckTest)
#include "spell_check_test.moc"
