// The web and mail addresses in a text someone wrote, to be drawn as links.
// Only http, https and mailto count: any other scheme (file, javascript,
// data, a program's own) stays text. An address is ASCII and stops at a
// space, a quote, an angle bracket or any other character (so at Chinese
// punctuation written right after it); a full stop, comma or the like at its
// end and a closing bracket without its opening one belong to the sentence.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

namespace link_finder {

struct Link {
    qsizetype start;  // in the text
    qsizetype length; // of the address as written
    QString href;     // the address as written
};

// The links of `text` in order, in one pass over it.
QList<Link> find(const QString& text);

// `href` as the address to open: strictly parsed, and one of the schemes
// above (an invalid URL when it is not).
QUrl openable(const QString& href);

} // namespace link_finder
