#include "chat/transcript_display.h"

#include "platform/palette_colours.h"
#include "widgets/link_finder.h"

#include <QDesktopServices>
#include <QEvent>
#include <QTextCursor>

TranscriptDisplay::TranscriptDisplay(QWidget* parent)
    : QTextBrowser(parent), opener_([](const QUrl& url) { QDesktopServices::openUrl(url); }) {
    // A link is never a place to go to in here, nor handed on as it is.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    // Read line by line with the arrow keys, as a screen reader walks it;
    // Tab goes from link to link.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard |
                            Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(this, &QTextBrowser::anchorClicked, this, &TranscriptDisplay::open);
    // The divider's rule is drawn in the Dark role.
    palette_colours::follow(this, [](QPalette& own, const QPalette& around) {
        own.setColor(QPalette::Dark, palette_colours::rule(around));
    });
}

QString TranscriptDisplay::focused_link() const {
    const QTextCursor cursor = textCursor();
    return cursor.hasSelection() ? cursor.charFormat().anchorHref() : QString();
}

void TranscriptDisplay::changeEvent(QEvent* event) {
    QTextBrowser::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        emit palette_changed();
    }
}

void TranscriptDisplay::open(const QUrl& clicked) {
    // The address as the transcript wrote it, checked as strictly as when
    // it was found.
    const QUrl url = link_finder::openable(clicked.toString(QUrl::FullyEncoded));
    if (url.isValid() && opener_) {
        opener_(url);
    }
}
