// What the user sees of a text in a window: the isolate marks that keep a
// name or mood apart from the client's own words take no room and show
// nothing, and a tab's "&&" shows as one "&".
#pragma once

#include <QLabel>
#include <QMessageBox>
#include <QString>
#include <QTextDocument>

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

// A text as it is drawn in `format`: as it is when plain (PlainText, or
// AutoText that Qt judges plain), else the text of the document it renders,
// where markup is gone and entities are characters. Reading the text alone
// cannot tell a name shown as typed from one read as markup.
inline QString rendered(const QString& text, Qt::TextFormat format) {
    if (format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(text))) {
        return seen(text);
    }
    QTextDocument document;
    if (format == Qt::MarkdownText) {
        document.setMarkdown(text);
    } else {
        document.setHtml(text);
    }
    return seen(document.toPlainText());
}

// A label's text as the label draws it.
inline QString displayed(const QLabel& label) {
    return rendered(label.text(), label.textFormat());
}

// A message box's text as drawn: that of the label it shows it in.
inline QString displayed(const QMessageBox& box) {
    const auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    return label != nullptr ? displayed(*label) : QString();
}
