#include "widgets/live_region.h"

#include <QAccessible>
#include <QRegularExpression>

LiveRegion::LiveRegion(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("live"));
    setTextFormat(Qt::PlainText);
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(0);
    setAccessibleDescription(tr("新消息"));
}

void LiveRegion::say(const QString& text) {
    last_ = text;
    emit said(text);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QAccessibleAnnouncementEvent event(this, text);
#else
    // The name is the announcement: one change event, also when the same
    // words come twice (the name then stays, and the event is ours).
    if (accessibleName() != text) {
        setAccessibleName(text); // sends the event itself
        return;
    }
    QAccessibleEvent event(this, QAccessible::NameChanged);
#endif
    QAccessible::updateAccessibility(&event);
}

QString LiveRegion::spoken_line(const QString& line) {
    static const QRegularExpression stamp(
        QStringLiteral("\\(\\d{1,4}-\\d{1,2}-\\d{1,2} \\d{2}:\\d{2}:\\d{2}\\)\\r?\\n"));
    const QRegularExpressionMatch found = stamp.match(line);
    if (!found.hasMatch()) {
        return line;
    }
    return tr("%1: %2").arg(line.left(found.capturedStart()), line.mid(found.capturedEnd()));
}
