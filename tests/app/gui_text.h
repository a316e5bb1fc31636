// What the user sees of a text in a window: the isolate marks that keep a
// name or mood apart from the client's own words take no room and show
// nothing, and a tab's "&&" shows as one "&".
#pragma once

#include <QString>

inline QString seen(const QString& text) {
    QString shown = text;
    shown.remove(QChar(u'\u2068')).remove(QChar(u'\u2069'));
    return shown;
}

// A tab's title as the tab bar draws it: "&&" is an "&", a lone "&" marks
// the shortcut of the letter after it and is not drawn itself.
inline QString seen_tab(const QString& title) {
    QString drawn;
    for (qsizetype i = 0; i < title.size(); ++i) {
        if (title.at(i) == QLatin1Char('&') && i + 1 < title.size()) {
            ++i;
        }
        drawn.append(title.at(i));
    }
    return seen(drawn);
}
