/*
 * Turns live events and stored history rows into the same display entry. Both overloads settle an
 * Unknown kind before returning and send their date figures through one formatter, so a
 * conversation looks alike from either source.
 */
#include "widgets/chat_entry.h"

#include <QDateTime>

namespace {

// Only the time is padded: 2024, 3, 5, 9, 5, 7 gives "2024-3-5 09:05:07".
QString shown_time(int year, int month, int day, int hour, int minute, int second) {
    // As the history has always written it; a stored line's figures are
    // shown as they are, whatever they hold.
    return QStringLiteral("%1-%2-%3 %4:%5:%6")
        .arg(year)
        .arg(month)
        .arg(day)
        .arg(hour, 2, 10, QLatin1Char('0'))
        .arg(minute, 2, 10, QLatin1Char('0'))
        .arg(second, 2, 10, QLatin1Char('0'));
}

} // namespace

ChatEntry chat_entry(EntryKind kind, const std::u16string& sender, int64_t unix_time,
                     const std::u16string& text) {
    // The seconds become local time here, so the same moment reads differently in another time
    // zone.
    const QDateTime local = QDateTime::fromSecsSinceEpoch(unix_time);
    const QDate date = local.date();
    const QTime time = local.time();
    return ChatEntry{kind == EntryKind::Unknown ? EntryKind::Peer : kind,
                     QString::fromStdU16String(sender),
                     shown_time(date.year(), date.month(), date.day(), time.hour(), time.minute(),
                                time.second()),
                     QString::fromStdU16String(text)};
}

ChatEntry chat_entry(const MsgLogRow& row, const QString& own_name) {
    const QString sender = QString::fromStdU16String(row.sender);
    EntryKind kind = row.kind;
    if (kind == EntryKind::Unknown) {
        // Without the empty check, a row with no sender would count as the user's own whenever the
        // own name is not known.
        kind = !own_name.isEmpty() && sender == own_name ? EntryKind::Own : EntryKind::Peer;
    }
    return ChatEntry{kind, sender,
                     shown_time(row.year, row.month, row.day, row.hour, row.minute, row.second),
                     QString::fromStdU16String(row.msg)};
}
