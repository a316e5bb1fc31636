// A conversation drawn into a document, one entry after another at its end.
// Each entry is a header block (who and when) in a format no text can take,
// then its text in a block of its own below, indented, always inserted as
// plain text, so a text holding line breaks and a look-alike header stays
// inside its own body. The user's headers have their own colour. A send
// result is a small note under the user's line it is about (or, when that
// line is not drawn here, a note with the text below it); it is never an
// entry of anyone's.
//
// At most `max_entries` entries stay, and fewer when their texts are long
// (kMaxShownCharacters of text at the most: a laid-out character takes
// several bytes): past either, the oldest leave from the top, a tenth at
// once (the document lays out again what follows a change at its top, so
// that happens seldom). A text shows at most kShownLength characters; the
// web and mail addresses in it are links.
//
// A divider ("new messages") can stand above an entry: the page marks where
// what the user has not seen begins, and takes the mark away once seen.
//
// The headers, notes, divider and links have colours of their own, worked
// out from a palette (the application's at first); given another, the
// entries drawn take its colours too.
#pragma once

#include "platform/palette_colours.h"
#include "widgets/chat_entry.h"

#include <QColor>
#include <QCoreApplication>
#include <QString>
#include <QTextCharFormat>

#include <array>
#include <cstddef>
#include <deque>

class QPalette;
class QTextBlock;
class QTextCursor;
class QTextDocument;

class Transcript {
    Q_DECLARE_TR_FUNCTIONS(Transcript)
public:
    // What a block of the document is, kept in its block format.
    enum class Role { None, OwnHeader, PeerHeader, Body, Note, Divider };
    static constexpr int kMaxEntries = 500;
    static constexpr int kShownLength = 10000;
    static constexpr qsizetype kMaxShownCharacters = 1'000'000;

    // Draws into `document` (which it empties), only at its end.
    explicit Transcript(QTextDocument& document, int max_entries = kMaxEntries);

    // Draws the entry at the end; returns where its shown text starts in
    // the document (-1: none shown).
    int append(const ChatEntry& entry);
    void clear();
    int entries() const { return static_cast<int>(drawn_.size()); }
    // The next entry drawn has the divider above it (when none stands yet).
    void mark_unread();
    // The divider's block (invalid: none stands).
    QTextBlock divider() const;
    void remove_divider();
    // Draws with the colours of `palette` from now on, the entries drawn too.
    void set_palette(const QPalette& palette);

    static Role role(const QTextBlock& block);
    // A text as its body shows it: each line break one character (inside
    // the block), characters that would make the document more than text
    // replaced, cut to kShownLength (`cut`, optional, hears whether it was).
    static QString shown_text(const QString& text, bool* cut = nullptr);

private:
    // A colour for each ink, by its number.
    using Inks = std::array<QColor, static_cast<size_t>(palette_colours::Ink::Alert) + 1>;

    struct Drawn {
        int blocks;
        EntryKind kind;
        size_t text_hash; // of the text shown: a send result finds its line by it
        qsizetype text_length;
        bool divider; // its first block is the divider
    };

    // Each at the cursor (at the end), in the append's one edit; a
    // `leading` block begins an entry.
    int add_block(QTextCursor& cursor, Role role, const QString& text,
                  const QString& quiet = QString(), bool leading = false);
    // The text's body block (and its note when cut); returns the text as
    // shown, `start` where it starts.
    QString add_body(QTextCursor& cursor, const QString& text, int* start);
    // `shown` at the cursor, its addresses as links.
    void insert_linked(QTextCursor& cursor, const QString& shown) const;
    static Inks inks_of(const QPalette& palette);
    // The format of a block's words; `quiet`: the header's time.
    QTextCharFormat char_format(Role role, bool quiet = false) const;
    QTextCharFormat link_format(const QString& href) const;
    // `format` drawn in `ink`, and marked with it.
    void paint(QTextCharFormat& format, palette_colours::Ink ink) const;
    // The number of the first block of the entry with the divider (-1: none).
    int divider_number() const;
    // Puts the note under the newest own line with `text` nearby; false: none.
    bool attach_note(const QString& note, const QString& text);
    // Past a bound, the oldest entries leave.
    void keep_bounds();
    // Takes the oldest `count` entries out of the document.
    void drop_oldest(int count);
    static QString status_words(const ChatEntry& entry);

    QTextDocument& document_;
    const int max_entries_;
    Inks inks_;
    std::deque<Drawn> drawn_;
    int blocks_ = 0;      // over every entry drawn
    qsizetype shown_ = 0; // characters of text shown, over every entry
    bool divider_next_ = false;
};
