/*
 * Keeps the full line apart from the text on show and rebuilds the latter whenever the line, size
 * or font changes. The line is split at the isolate marks into own words and names, the names are
 * shortened to the room left, and the pieces are joined again. Size hints are worked out from the
 * full line, so they don't shrink along with the cut text.
 */
#include "widgets/elided_label.h"

#include <QEvent>
#include <QFontMetrics>

#include <algorithm>
#include <vector>

namespace {

constexpr QChar kIsolateStart = QChar(u'\u2068');
constexpr QChar kIsolateEnd = QChar(u'\u2069');

// The line cut into the client's own words and the isolated names in it.
struct Piece {
    QString text;
    bool name;
};

// "Hi ", an isolated "Bob" and "!" give three pieces, with only "Bob" marked as a name. The marks
// themselves are dropped.
std::vector<Piece> pieces_of(const QString& line) {
    std::vector<Piece> pieces;
    qsizetype at = 0;
    while (at < line.size()) {
        const qsizetype start = line.indexOf(kIsolateStart, at);
        const qsizetype end = start < 0 ? -1 : line.indexOf(kIsolateEnd, start + 1);
        // No start mark, or one that is never closed: the rest counts as own words and stays
        // uncut.
        if (end < 0) {
            pieces.push_back({line.mid(at), false});
            break;
        }
        if (start > at) {
            pieces.push_back({line.mid(at, start - at), false});
        }
        pieces.push_back({line.mid(start + 1, end - start - 1), true});
        at = end + 1;
    }
    return pieces;
}

// Puts the marks back around each name, so that a right-to-left name cannot reorder the words
// beside it.
QString joined(const std::vector<Piece>& pieces) {
    QString line;
    for (const Piece& piece : pieces) {
        line += piece.name ? kIsolateStart + piece.text + kIsolateEnd : piece.text;
    }
    return line;
}

// `name` in at most `width` pixels; "…" at the least.
QString cut(const QFontMetrics& metrics, const QString& name, int width) {
    // A negative width, possible when the own words alone overfill the label, is treated as zero.
    const QString kept = metrics.elidedText(name, Qt::ElideRight, std::max(width, 0));
    return kept.isEmpty() ? QString(QChar(u'\u2026')) : kept;
}

} // namespace

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    QLabel::setTextFormat(Qt::PlainText); // the names are other people's words
}

void ElidedLabel::setText(const QString& line) {
    line_ = line;
    setAccessibleName(line_);
    elide();
    // The hints depend on the line, so the layout has to ask for them again.
    updateGeometry();
}

int ElidedLabel::extra_width() const {
    const QMargins margins = contentsMargins();
    // QLabel's indent is negative when unset; it then adds nothing.
    return margins.left() + margins.right() + 2 * margin() + std::max(indent(), 0);
}

int ElidedLabel::room() const {
    return contentsRect().width() - 2 * margin() - std::max(indent(), 0);
}

// Starts from the full line each time, so names grow back when the label widens.
void ElidedLabel::elide() {
    const QFontMetrics metrics = fontMetrics();
    const int width = room();
    std::vector<Piece> pieces = pieces_of(line_);
    const auto names =
        std::count_if(pieces.begin(), pieces.end(), [](const Piece& p) { return p.name; });
    QString shown = line_;
    // Requiring a name also keeps the division below from dividing by zero.
    if (names > 0 && metrics.horizontalAdvance(line_) > width) {
        int own = 0;
        for (const Piece& piece : pieces) {
            own += piece.name ? 0 : metrics.horizontalAdvance(piece.text);
        }
        const int ellipsis = metrics.horizontalAdvance(QChar(u'\u2026'));
        // With 200 pixels of room, 120 of own words and two names, each name gets 40.
        const int share = static_cast<int>((width - own) / names);
        // Wrapped, each name in a line at most; else the whole on one line.
        const int each = wordWrap() ? width : std::max(share, ellipsis);
        for (Piece& piece : pieces) {
            if (piece.name) {
                piece.text = cut(metrics, piece.text, each);
            }
        }
        shown = joined(pieces);
    }
    // The base class call is needed: this class's own setText would call elide again without end.
    QLabel::setText(shown);
    setToolTip(shown != line_ ? line_ : QString());
}

QSize ElidedLabel::sizeHint() const {
    const QSize hint = QLabel::sizeHint();
    if (wordWrap()) {
        return hint;
    }
    // Asks for the uncut width. A hint taken from the shown text would hold the label at its
    // shortened size.
    return {fontMetrics().horizontalAdvance(line_) + extra_width(), hint.height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    const QSize hint = QLabel::minimumSizeHint();
    if (wordWrap()) {
        return hint;
    }
    // The own words whole, each name down to "…".
    const QFontMetrics metrics = fontMetrics();
    int width = 0;
    for (const Piece& piece : pieces_of(line_)) {
        width += piece.name ? metrics.horizontalAdvance(QChar(u'\u2026'))
                            : metrics.horizontalAdvance(piece.text);
    }
    return {width + extra_width(), hint.height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        elide();
    }
}
