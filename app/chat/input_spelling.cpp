/*
 * Underlines misspelt words in a plain-text input and puts replacement words at the top of its
 * context menu. The highlighter sits on the input's document, so Qt calls highlightBlock as blocks
 * change, while the constructor routes the input's events and menu requests here. Both paths ask
 * the same checker, but the underlines go by the cached shown_on_, brought up to date when the
 * input gains focus, and the menu asks on() afresh.
 */
#include "chat/input_spelling.h"

#include "platform/palette_colours.h"
#include "platform/spell_checker.h"

#include <QEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextBlock>

// on() reads checker_ and enabled_, so shown_on_ has to stay declared after both.
InputSpelling::InputSpelling(QPlainTextEdit* input, const SpellChecker* checker,
                             std::function<bool()> enabled)
    : QSyntaxHighlighter(input->document()), input_(input), checker_(checker),
      enabled_(std::move(enabled)), shown_on_(on()) {
    input_->installEventFilter(this);
    input_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(input_, &QWidget::customContextMenuRequested, this, [this](QPoint at) {
        QMenu* menu = make_menu(at);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(input_->viewport()->mapToGlobal(at));
    });
}

void InputSpelling::highlightBlock(const QString& text) {
    if (!shown_on_) {
        return;
    }
    QTextCharFormat misspelt;
    misspelt.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
    misspelt.setUnderlineColor(palette_colours::spelling_underline(input_->palette()));
    // checker_ is not null here: shown_on_ is only ever set from on(), which tests it.
    for (const SpellChecker::Span& span : checker_->misspellings(text)) {
        setFormat(span.start, span.length, misspelt);
    }
}

bool InputSpelling::eventFilter(QObject* watched, QEvent* event) {
    // The option is switched in the main window; the input follows when it
    // is next used.
    if (watched == input_ && event->type() == QEvent::FocusIn && on() != shown_on_) {
        shown_on_ = on();
        rehighlight();
    } else if (watched == input_ && event->type() == QEvent::PaletteChange && shown_on_) {
        rehighlight(); // the underline's colour is the palette's
    }
    return false;
}

QMenu* InputSpelling::make_menu(QPoint at) {
    QMenu* menu = input_->createStandardContextMenu();
    if (!on()) {
        return menu;
    }
    const QTextCursor pointer = input_->cursorForPosition(at);
    const QTextBlock block = pointer.block();
    const int in_block = pointer.positionInBlock();
    for (const SpellChecker::Span& span : checker_->misspellings(block.text())) {
        // The end counts as inside: a word at 3 of length 4 is matched from 3 to 7, so a pointer
        // just behind its last letter still finds it.
        if (in_block < span.start || in_block > span.start + span.length) {
            continue;
        }
        QAction* first = menu->actions().value(0);
        const QStringList offered =
            checker_->suggestions(block.text().mid(span.start, span.length));
        for (const QString& word : offered) {
            // A single & would be taken as a shortcut mark in the menu; the replacement inserts
            // the unescaped word.
            auto* action =
                new QAction(QString(word).replace(QLatin1Char('&'), QStringLiteral("&&")), menu);
            connect(action, &QAction::triggered, this, [this, block, span, word] {
                QTextCursor replace(input_->document());
                replace.setPosition(block.position() + span.start);
                replace.setPosition(block.position() + span.start + span.length,
                                    QTextCursor::KeepAnchor);
                replace.insertText(word);
            });
            menu->insertAction(first, action);
        }
        if (offered.isEmpty()) {
            QAction* none = new QAction(tr("（无拼写建议）"), menu);
            none->setEnabled(false);
            menu->insertAction(first, none);
        }
        menu->insertSeparator(first);
        break;
    }
    return menu;
}
