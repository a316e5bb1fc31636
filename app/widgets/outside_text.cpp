/*
 * Filters and cuts a string in one pass and puts the result between an isolate pair. shown() and
 * preview() differ in their limit, and tab_title() builds on shown(). Their replacements run on
 * the finished string, so doubled ampersands do not count towards the limit.
 */
#include "widgets/outside_text.h"

#include <algorithm>

namespace outside_text {

namespace {

constexpr char16_t kFirstStrongIsolate = u'\u2068';
constexpr char16_t kPopDirectionalIsolate = u'\u2069';
constexpr char16_t kEllipsis = u'\u2026';

// LRE, RLE, PDF, LRO, RLO and LRI, RLI, FSI, PDI.
bool is_bidi_control(char16_t c) {
    return (c >= u'\u202A' && c <= u'\u202E') || (c >= u'\u2066' && c <= u'\u2069');
}

// `text` made harmless, at most `length` characters of it.
QString isolated(const QString& text, int length) {
    // Only a text empty from the start stays empty; one of bidi controls alone comes back as the
    // bare isolate pair.
    if (text.isEmpty()) {
        return text;
    }
    QString kept;
    // The 3 is room for the two isolate marks and the ellipsis.
    kept.reserve(std::min<qsizetype>(text.size(), length) + 3);
    kept.append(QChar(kFirstStrongIsolate));
    // Counted in characters, so a surrogate pair is never cut in two.
    int count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (is_bidi_control(c)) {
            continue;
        }
        const bool pair = QChar::isHighSurrogate(c) && i + 1 < text.size() &&
                          QChar::isLowSurrogate(text.at(i + 1).unicode());
        // Tested only when one more character is to be kept, so a text of exactly `length`
        // characters gets no ellipsis.
        if (count == length) {
            kept.append(QChar(kEllipsis));
            break;
        }
        kept.append(text.at(i));
        if (pair) {
            kept.append(text.at(++i));
        }
        ++count;
    }
    kept.append(QChar(kPopDirectionalIsolate));
    return kept;
}

} // namespace

QString shown(const QString& text) {
    return isolated(text, kShownLength);
}

QString preview(const QString& text) {
    QString line = isolated(text, kPreviewLength);
    for (QChar& c : line) {
        // Replaced one for one: "\r\n" becomes two spaces.
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator) {
            c = u' ';
        }
    }
    return line;
}

QString tab_title(const QString& text) {
    QString title = shown(text);
    title.replace(QLatin1Char('&'), QLatin1String("&&"));
    return title;
}

} // namespace outside_text
