#include "widgets/link_finder.h"

#include <array>

namespace link_finder {
namespace {

constexpr std::array<QLatin1StringView, 3> kSchemes = {
    QLatin1StringView("https://"), QLatin1StringView("http://"), QLatin1StringView("mailto:")};

bool is_ascii_word(QChar c) {
    return c.unicode() < 0x80 && c.isLetterOrNumber();
}

// A character an address written in a text can hold.
bool in_address(QChar c) {
    const char16_t u = c.unicode();
    if (u <= 0x20 || u >= 0x7f) {
        return false; // spaces, controls, and everything past ASCII
    }
    switch (u) {
    case u'<':
    case u'>':
    case u'"':
    case u'`':
    case u'{':
    case u'}':
    case u'|':
    case u'\\':
    case u'^':
        return false;
    default:
        return true;
    }
}

// Punctuation that ends the sentence rather than the address.
bool trails(QChar c) {
    switch (c.unicode()) {
    case u'.':
    case u',':
    case u';':
    case u':':
    case u'!':
    case u'?':
    case u'\'':
        return true;
    default:
        return false;
    }
}

// The scheme starting at `at` (empty: none).
QLatin1StringView scheme_at(const QString& text, qsizetype at) {
    for (const QLatin1StringView scheme : kSchemes) {
        if (QStringView(text).sliced(at).startsWith(scheme, Qt::CaseInsensitive)) {
            return scheme;
        }
    }
    return {};
}

// The end of the address running from `start` over `end`, without what
// belongs to the sentence around it.
qsizetype trimmed_end(const QString& text, qsizetype start, qsizetype end) {
    qsizetype open_round = 0;
    qsizetype close_round = 0;
    qsizetype open_square = 0;
    qsizetype close_square = 0;
    for (qsizetype i = start; i < end; ++i) {
        const QChar c = text.at(i);
        open_round += c == u'(';
        close_round += c == u')';
        open_square += c == u'[';
        close_square += c == u']';
    }
    while (end > start) {
        const QChar last = text.at(end - 1);
        if (trails(last)) {
        } else if (last == u')' && close_round > open_round) {
            --close_round;
        } else if (last == u']' && close_square > open_square) {
            --close_square;
        } else {
            break;
        }
        --end;
    }
    return end;
}

} // namespace

QUrl openable(const QString& href) {
    QUrl url(href, QUrl::StrictMode);
    const QString scheme = url.scheme(); // lower case once parsed
    const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    const bool mail = scheme == QLatin1String("mailto");
    if (!url.isValid() || (web && url.host().isEmpty()) || (mail && url.path().isEmpty()) ||
        (!web && !mail)) {
        return QUrl();
    }
    return url;
}

QList<Link> find(const QString& text) {
    QList<Link> links;
    qsizetype i = 0;
    while (i < text.size()) {
        const QLatin1StringView scheme =
            (i == 0 || !is_ascii_word(text.at(i - 1))) ? scheme_at(text, i) : QLatin1StringView();
        if (scheme.isEmpty()) {
            ++i;
            continue;
        }
        qsizetype end = i + scheme.size();
        while (end < text.size() && in_address(text.at(end))) {
            ++end;
        }
        const qsizetype kept = trimmed_end(text, i, end);
        if (kept > i + scheme.size()) {
            const QString href = text.sliced(i, kept - i);
            if (openable(href).isValid()) {
                links.append(Link{i, kept - i, href});
            }
        }
        i = std::max(kept, i + scheme.size()); // what was looked at is not looked at again
    }
    return links;
}

} // namespace link_finder
