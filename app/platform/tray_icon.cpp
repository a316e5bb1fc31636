/*
 * Draws the tray icon from the logo, the presence image and the unread count, and passes clicks on
 * as activated(). Without a system tray icon_ stays null: show_state then just records the tool
 * tip, and the menu still exists, so callers of menu() and tool_tip() need no check.
 */
#include "platform/tray_icon.h"

#include "platform/icons.h"

#include <QFont>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

namespace {

constexpr int kSide = 64;

QIcon badge_icon(int presence_image, int unread) {
    QPixmap pixmap = svg_pixmap(QStringLiteral("logo"), QSize(kSide, kSide), 1.0);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // 64 * 7 / 16 = 28, so the presence image covers the square from (36, 36) to the lower right
    // edge.
    const int corner = kSide * 7 / 16;
    painter.drawPixmap(
        kSide - corner, kSide - corner,
        svg_pixmap(QStringLiteral("states/%1").arg(presence_image), QSize(corner, corner), 1.0));
    if (unread > 0) {
        // The upper right quarter, 32 by 32 pixels; it ends at y = 32, above the presence image
        // that starts at 36. Counts over 99 are shortened to fit the circle.
        const QRect badge(kSide / 2, 0, kSide / 2, kSide / 2);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xd9, 0x30, 0x25));
        painter.drawEllipse(badge);
        QFont font = painter.font();
        font.setBold(true);
        font.setPixelSize(kSide / 4);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(badge, Qt::AlignCenter,
                         unread > 99 ? QStringLiteral("99+") : QString::number(unread));
    }
    return QIcon(pixmap);
}

} // namespace

TrayIcon::TrayIcon(QObject* parent) : QObject(parent), menu_(new QMenu()) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        return;
    }
    icon_ = new QSystemTrayIcon(this);
    icon_->setContextMenu(menu_);
    connect(icon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason why) {
                // Other reasons, such as the context click that opens the menu, must not bring the
                // window forward.
                if (why == QSystemTrayIcon::Trigger || why == QSystemTrayIcon::DoubleClick) {
                    emit activated();
                }
            });
}

TrayIcon::~TrayIcon() {
    delete menu_; // not a child: a tray menu is a window of its own
}

bool TrayIcon::available() const {
    return icon_ != nullptr;
}

void TrayIcon::show_state(const QString& header_line, int presence_image, int unread) {
    tool_tip_ = QStringLiteral("LibPellio\n") + header_line;
    if (unread > 0) {
        tool_tip_ += QLatin1Char('\n') + tr("%n 条未读消息", nullptr, unread);
    }
    if (icon_ == nullptr) {
        return;
    }
    icon_->setIcon(badge_icon(presence_image, unread));
    icon_->setToolTip(tool_tip_);
    icon_->show();
}

QString TrayIcon::tool_tip() const {
    return tool_tip_;
}
