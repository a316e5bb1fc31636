/*
 * Draws chat entries as formatted blocks at the end of a QTextDocument and keeps a parallel deque,
 * drawn_, with the blocks and shown characters of each entry. append() builds an entry in one
 * edit, records it, then lets keep_bounds() drop old ones from the front. Block numbers are not
 * stored: attach_note() and the divider methods work them out by summing the counts in drawn_, so
 * drawn_ and blocks_ must change together with the document. Coloured pieces carry their ink's
 * number as a property, by which set_palette() recolours what is already drawn.
 */
#include "chat/transcript.h"

#include "platform/palette_colours.h"
#include "widgets/link_finder.h"
#include "widgets/outside_text.h"

#include <QGuiApplication>
#include <QHash>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>

#include <vector>

namespace {

// Numbers from UserProperty up are left to applications, so these do not collide with Qt's own.
// The role goes on block formats, the ink on character formats.
constexpr int kRoleProperty = QTextFormat::UserProperty + 1;
// The ink a piece of text is drawn in, so a new palette can draw it again.
constexpr int kInkProperty = QTextFormat::UserProperty + 2;
// How far back a send result looks for the line it is about.
constexpr int kNoteReach = 20;
constexpr qreal kBodyIndent = 14;

using Role = Transcript::Role;
using Ink = palette_colours::Ink;

// `leading`: a block that begins an entry (a note of its own begins one too).
QTextBlockFormat block_format(Role role, bool leading = false) {
    QTextBlockFormat format;
    format.setProperty(kRoleProperty, static_cast<int>(role));
    if (role == Role::Divider) {
        format.setTopMargin(10);
        format.setAlignment(Qt::AlignHCenter);
        // A rule across under its words: where the new lines begin.
        format.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth,
                           QTextLength(QTextLength::PercentageLength, 100));
    } else if (role == Role::OwnHeader || role == Role::PeerHeader || leading) {
        format.setTopMargin(6);
    } else {
        // Bodies, and notes hanging under an entry, are set in from the headers.
        format.setLeftMargin(kBodyIndent);
    }
    return format;
}

// What a role's words are drawn in; `quiet`: the header's time.
Ink ink_of(Role role, bool quiet) {
    switch (role) {
    case Role::OwnHeader:
        return quiet ? Ink::Quiet : Ink::OwnName;
    case Role::PeerHeader:
        return quiet ? Ink::Quiet : Ink::PeerName;
    case Role::Note:
        return Ink::Note;
    case Role::Divider:
        return Ink::Divider;
    case Role::Body:
    case Role::None:
        break;
    }
    return Ink::None; // the document's own: nothing a text could be mistaken for
}

} // namespace

Transcript::Inks Transcript::inks_of(const QPalette& palette) {
    Inks inks;
    // The slot is the ink's own number, which is how paint() and set_palette() look colours up.
    // The array is sized by Ink::Alert, so an ink numbered above it would have no slot.
    for (size_t i = 0; i < inks.size(); ++i) {
        inks[i] = palette_colours::ink(static_cast<Ink>(i), palette);
    }
    return inks;
}

QTextCharFormat Transcript::char_format(Role role, bool quiet) const {
    QTextCharFormat format;
    if (role == Role::Divider) {
        format.setFontWeight(QFont::DemiBold);
    } else if (role == Role::Note) {
        format.setFontItalic(true);
    } else if ((role == Role::OwnHeader || role == Role::PeerHeader) && !quiet) {
        format.setFontWeight(QFont::Bold);
    }
    paint(format, ink_of(role, quiet));
    return format;
}

// An address in a body: the text as it was written, marked as a link.
QTextCharFormat Transcript::link_format(const QString& href) const {
    QTextCharFormat format = char_format(Role::Body);
    format.setAnchor(true);
    format.setAnchorHref(href);
    paint(format, Ink::Link);
    format.setFontUnderline(true);
    return format;
}

void Transcript::paint(QTextCharFormat& format, Ink ink) const {
    // Body text has Ink::None and gets neither property nor foreground: it keeps the document's
    // default colour, and set_palette() passes over it.
    if (ink != Ink::None) {
        format.setProperty(kInkProperty, static_cast<int>(ink));
        format.setForeground(inks_[static_cast<size_t>(ink)]);
    }
}

void Transcript::set_palette(const QPalette& palette) {
    const Inks inks = inks_of(palette);
    if (inks == inks_) {
        return;
    }
    inks_ = inks;
    // The pieces first: colouring one may join it with the next.
    struct Piece {
        int from;
        int length;
        Ink ink;
    };
    std::vector<Piece> pieces;
    for (QTextBlock block = document_.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (format.hasProperty(kInkProperty)) {
                pieces.push_back({fragment.position(), fragment.length(),
                                  static_cast<Ink>(format.intProperty(kInkProperty))});
            }
        }
    }
    QTextCursor cursor(&document_);
    cursor.beginEditBlock(); // laid out once
    // Recolouring changes no characters, so the positions collected above hold through the whole
    // loop.
    for (const Piece& piece : pieces) {
        cursor.setPosition(piece.from);
        cursor.setPosition(piece.from + piece.length, QTextCursor::KeepAnchor);
        QTextCharFormat colour;
        colour.setForeground(inks_[static_cast<size_t>(piece.ink)]);
        // Merging sets the foreground alone; weight, link and the ink property stay, so the next
        // palette finds the piece again.
        cursor.mergeCharFormat(colour);
    }
    cursor.endEditBlock();
}

Transcript::Transcript(QTextDocument& document, int max_entries)
    : document_(document), max_entries_(std::max(max_entries, 1)),
      inks_(inks_of(QGuiApplication::palette())) {
    document_.setUndoRedoEnabled(false); // an undo record of every line would keep them all
    clear();
}

void Transcript::clear() {
    document_.clear();
    drawn_.clear();
    // An empty document still has one block; zero here tells add_block() to reuse it rather than
    // start a second, which would put every block number off by one.
    blocks_ = 0;
    shown_ = 0;
    divider_next_ = false;
}

void Transcript::mark_unread() {
    // While a divider stands the request is dropped, so there is at most one and divider_number()
    // can stop at the first.
    divider_next_ = divider_number() < 0;
}

// The sum of the blocks of the entries before it: with entries of 2 and 3 blocks ahead, the
// divider is block 5.
int Transcript::divider_number() const {
    int first = 0;
    for (const Drawn& drawn : drawn_) {
        if (drawn.divider) {
            return first;
        }
        first += drawn.blocks;
    }
    return -1;
}

QTextBlock Transcript::divider() const {
    const int number = divider_number();
    return number < 0 ? QTextBlock() : document_.findBlockByNumber(number);
}

void Transcript::remove_divider() {
    divider_next_ = false;
    const int number = divider_number();
    if (number < 0) {
        return;
    }
    // The divider and the break before it (or, first in the document, the
    // break after it): the blocks around keep their own formats.
    const QTextBlock block = document_.findBlockByNumber(number);
    QTextCursor cursor(&document_);
    cursor.beginEditBlock();
    // A block's length includes its closing break. A divider at position 40 with length 7 is
    // removed as 39 to 46: the break before it and its words, but not its own break. As the first
    // block there is no break before, so the selection runs from 0 to the start of the next block.
    if (number == 0) {
        cursor.setPosition(block.next().position(), QTextCursor::KeepAnchor);
    } else {
        cursor.setPosition(block.position() - 1);
        cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
    }
    cursor.removeSelectedText();
    cursor.endEditBlock();
    // The entry stays in the deque with one block fewer, which keeps the numbers counted past it
    // right.
    for (Drawn& drawn : drawn_) {
        if (drawn.divider) {
            drawn.divider = false;
            --drawn.blocks;
            break;
        }
    }
    --blocks_;
}

// A block without the property reads as 0, which is Role::None.
Transcript::Role Transcript::role(const QTextBlock& block) {
    return static_cast<Role>(block.blockFormat().intProperty(kRoleProperty));
}

QString Transcript::shown_text(const QString& text, bool* cut) {
    QString shown;
    shown.reserve(std::min<qsizetype>(text.size(), kShownLength));
    qsizetype i = 0;
    for (; i < text.size() && shown.size() < kShownLength; ++i) {
        const QChar c = text.at(i);
        // Only the CR is skipped; the LF that follows adds the separator, so "a\r\nb" becomes
        // three characters.
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
            continue; // CR LF is one break
        }
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar::ParagraphSeparator) {
            shown.append(QChar::LineSeparator); // a new line, in the same block
        } else if (c == QChar::Null || c == QChar::ObjectReplacementCharacter ||
                   c.unicode() == 0xfdd0 || c.unicode() == 0xfdd1) {
            shown.append(QChar::ReplacementCharacter); // the document's own markers
        } else {
            shown.append(c);
        }
    }
    // The loop ends early only when the shown text is full, so a text of exactly kShownLength
    // plain characters is not cut, and back() below has a character to look at.
    const bool shortened = i < text.size();
    if (shortened && shown.back().isHighSurrogate()) {
        shown.chop(1); // half a character is none
    }
    if (cut != nullptr) {
        *cut = shortened;
    }
    return shown;
}

// Adds one block at the cursor and counts it in blocks_; every block append() draws comes through
// here. Returns the position of the block's first character, which add_body() needs before the
// text goes in.
int Transcript::add_block(QTextCursor& cursor, Role role, const QString& text, const QString& quiet,
                          bool leading) {
    if (blocks_ > 0) {
        cursor.insertBlock(block_format(role, leading), char_format(role));
    } else {
        cursor.setBlockFormat(block_format(role, leading)); // the empty document's one block
        cursor.setBlockCharFormat(char_format(role));
    }
    ++blocks_;
    const int start = cursor.position();
    cursor.insertText(text, char_format(role));
    if (!quiet.isEmpty()) {
        cursor.insertText(quiet, char_format(role, true));
    }
    return start;
}

QString Transcript::add_body(QTextCursor& cursor, const QString& text, int* start) {
    bool cut = false;
    QString shown = shown_text(text, &cut);
    *start = add_block(cursor, Role::Body, QString());
    insert_linked(cursor, shown);
    if (cut) {
        // The size is taken from the shown text, as it can be one below kShownLength when half a
        // surrogate pair was dropped. The note is a block of its own and counts towards the entry.
        add_block(cursor, Role::Note, tr("（消息过长，只显示前 %1 个字）").arg(shown.size()));
    }
    return shown;
}

// Alternates plain and linked pieces: with a link at 4 of length 10 in 20 characters, 0 to 3 are
// plain, 4 to 13 the link and 14 to 19 the rest. The links must come in ascending order without
// overlap, or the length of a plain piece would be negative.
void Transcript::insert_linked(QTextCursor& cursor, const QString& shown) const {
    qsizetype done = 0;
    for (const link_finder::Link& link : link_finder::find(shown)) {
        cursor.insertText(shown.sliced(done, link.start - done), char_format(Role::Body));
        cursor.insertText(shown.sliced(link.start, link.length), link_format(link.href));
        done = link.start + link.length;
    }
    cursor.insertText(shown.sliced(done), char_format(Role::Body));
}

// For a send result the sender field is read as a status, not a name. An Unsent entry is a failure
// whatever it holds, and a status not known here is shown as it came, through outside_text.
QString Transcript::status_words(const ChatEntry& entry) {
    const std::u16string sender = entry.sender.toStdU16String();
    if (entry.kind == EntryKind::Unsent || sender == kSendFailed) {
        return tr("发送失败");
    }
    if (sender == kSendTimedOut) {
        return tr("发送超时");
    }
    if (sender == kSentLate) {
        return tr("自动重发OK");
    }
    if (sender == kSendLimited) {
        return tr("发送数目限制");
    }
    return outside_text::shown(entry.sender);
}

// Goes back from the newest entry, so of several equal lines the latest gets the note. Entries of
// every kind count towards kNoteReach.
bool Transcript::attach_note(const QString& note, const QString& text) {
    // Compared in its shown form, because append() hashed that form: a long text matches by its
    // cut version.
    const QString shown = shown_text(text);
    const size_t hash = qHash(shown);
    int after = 0; // the blocks of the entries after the one looked at
    int looked = 0;
    for (auto it = drawn_.rbegin(); it != drawn_.rend() && looked < kNoteReach; ++it, ++looked) {
        if (it->kind == EntryKind::Own && it->text_hash == hash &&
            it->text_length == shown.size()) {
            // The last block of the matched entry: with 12 blocks in all and 5 after it, number 6.
            // If the entry already has a note, the new one goes below it.
            QTextCursor cursor(document_.findBlockByNumber(blocks_ - after - 1));
            cursor.beginEditBlock(); // laid out once
            cursor.movePosition(QTextCursor::EndOfBlock);
            cursor.insertBlock(block_format(Role::Note), char_format(Role::Note));
            cursor.insertText(note, char_format(Role::Note));
            cursor.endEditBlock();
            ++it->blocks;
            ++blocks_;
            return true;
        }
        after += it->blocks;
    }
    return false;
}

int Transcript::append(const ChatEntry& entry) {
    const bool result = entry.kind == EntryKind::Status || entry.kind == EntryKind::Unsent;
    const QString when = QStringLiteral("  ") + entry.when;
    // A status that finds its line adds no entry, and a pending divider keeps waiting for the next
    // one that is drawn.
    if (entry.kind == EntryKind::Status && attach_note(status_words(entry) + when, entry.text)) {
        return -1;
    }
    const int before = blocks_;
    Drawn drawn{0, entry.kind, 0, 0, false};
    int body = -1;
    QTextCursor cursor(&document_);
    cursor.beginEditBlock(); // laid out once, when it stands (and nothing before)
    cursor.movePosition(QTextCursor::End);
    if (divider_next_) {
        add_block(cursor, Role::Divider, tr("以下为新消息"), QString(), true);
        drawn.divider = true;
        divider_next_ = false;
    }
    if (result) {
        add_block(cursor, Role::Note, status_words(entry) + when, QString(), true);
    } else {
        add_block(cursor, entry.kind == EntryKind::Own ? Role::OwnHeader : Role::PeerHeader,
                  outside_text::shown(entry.sender), when);
    }
    // An ordinary entry gets a body block even when its text is empty; a result without text is
    // just its note, and the return value stays -1.
    if (!result || !entry.text.isEmpty()) {
        const QString shown = add_body(cursor, entry.text, &body);
        drawn.text_hash = qHash(shown);
        drawn.text_length = shown.size();
    }
    cursor.endEditBlock();
    // Takes in everything drawn since `before`: an entry with divider, header, body and cut note
    // counts 4.
    drawn.blocks = blocks_ - before;
    drawn_.push_back(drawn);
    shown_ += drawn.text_length;
    keep_bounds();
    return body;
}

void Transcript::keep_bounds() {
    if (entries() > max_entries_) {
        // With a bound of 500, the 501st entry makes 50 leave and 451 stay. Bounds under 10 would
        // give 0, hence at least one.
        drop_oldest(std::max(max_entries_ / 10, 1));
        return;
    }
    if (shown_ <= kMaxShownCharacters) {
        return;
    }
    // As many of the oldest as bring the text a tenth below its bound.
    const qsizetype leave = shown_ - kMaxShownCharacters + kMaxShownCharacters / 10;
    // At 1,050,000 characters, `leave` is 50,000 + 100,000, so entries are counted from the oldest
    // until their texts reach 150,000.
    qsizetype left = 0;
    int count = 0;
    for (const Drawn& drawn : drawn_) {
        if (left >= leave) {
            break;
        }
        left += drawn.text_length;
        ++count;
    }
    drop_oldest(count);
}

void Transcript::drop_oldest(int count) {
    int blocks = 0;
    // The newest entry stays whatever the count, even if its text alone is over the bound. That
    // also leaves a block for the selection below to end at.
    for (; count > 0 && drawn_.size() > 1; --count) {
        blocks += drawn_.front().blocks;
        shown_ -= drawn_.front().text_length;
        drawn_.pop_front();
    }
    // From the start to the start of the first block kept: that block keeps
    // its own format.
    QTextCursor cursor(&document_);
    cursor.beginEditBlock(); // no layout (and no cursor's place) worked out midway
    // A new cursor stands at 0, so dropping entries of 2 and 3 blocks selects up to the start of
    // block 5. Dividers and notes go with their entry, being in its count.
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, blocks);
    cursor.removeSelectedText();
    cursor.endEditBlock();
    blocks_ -= blocks;
}
