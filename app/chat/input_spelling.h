// Spelling in a chat page's input: while the user's option is on and a
// dictionary exists, misspelt words are underlined as they are typed, and
// the input's context menu offers the dictionary's words for the one under
// the pointer above its usual entries.
#pragma once

#include <QSyntaxHighlighter>

#include <functional>

class QMenu;
class QPlainTextEdit;
class SpellChecker;

class InputSpelling : public QSyntaxHighlighter {
    Q_OBJECT
public:
    // `checker` may be null (no dictionary); `enabled` reads the user's option.
    InputSpelling(QPlainTextEdit* input, const SpellChecker* checker,
                  std::function<bool()> enabled);

    // The context menu for a point of the input's viewport; the caller owns it.
    QMenu* make_menu(QPoint at);

protected:
    void highlightBlock(const QString& text) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool on() const { return checker_ != nullptr && enabled_(); }

    QPlainTextEdit* input_;
    const SpellChecker* checker_;
    std::function<bool()> enabled_;
    bool shown_on_; // what the underlines show: the option may change elsewhere
};
