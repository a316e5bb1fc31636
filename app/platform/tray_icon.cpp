#include "platform/tray_icon.h"

#include "platform/icons.h"
#include "platform/palette_colours.h"

#include <QEvent>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

#include <algorithm>

namespace {

// The sides a tray may ask for, each drawn for itself: scaled down from a
// large picture, the badge's digits would be a few pixels tall.
constexpr int kSides[] = {16, 22, 24, 32, 48, 64};

QString badge_text(int unread) {
    return unread > 9 ? QStringLiteral("9+") : QString::number(unread);
}

// The largest bold font whose ink of `text` is no taller than `height`.
QFont font_of_height(const QString& text, qreal height) {
    QFont font;
    font.setBold(true);
    for (int pixels = static_cast<int>(height * 2); pixels > 4; --pixels) {
        font.setPixelSize(pixels);
        if (QFontMetricsF(font).tightBoundingRect(text).height() <= height) {
            break;
        }
    }
    return font;
}

void draw_badge(QPainter& painter, int side, int unread) {
    // The lower part of the icon, dark red with light digits: readable at 16 px.
    const palette_colours::Panel colours = palette_colours::tray_badge(QGuiApplication::palette());
    const QRectF badge(0, side / 3.0, side, side * 2.0 / 3);
    const qreal pad = std::max(1.0, side / 20.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colours.fill);
    painter.drawRoundedRect(badge, side / 6.0, side / 6.0);
    const QRectF room = badge.adjusted(pad, pad, -pad, -pad);
    const QString text = badge_text(unread);
    painter.setFont(font_of_height(text, room.height()));
    const QRectF ink = QFontMetricsF(painter.font()).tightBoundingRect(text);
    // Too wide ("9+" at 16 px): narrowed, never made shorter.
    const qreal narrowing = std::min(1.0, room.width() / ink.width());
    painter.translate(room.center());
    painter.scale(narrowing, 1.0);
    painter.setPen(colours.text);
    painter.drawText(-ink.center(), text);
}

} // namespace

QPixmap TrayIcon::picture(int side, int presence_image, int unread) {
    QPixmap pixmap = svg_pixmap(QStringLiteral("logo"), QSize(side, side), 1.0);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The presence in a corner the badge leaves free.
    const int corner = unread > 0 ? side / 3 : side * 7 / 16;
    painter.drawPixmap(
        side - corner, unread > 0 ? 0 : side - corner,
        svg_pixmap(QStringLiteral("states/%1").arg(presence_image), QSize(corner, corner), 1.0));
    if (unread > 0) {
        draw_badge(painter, side, unread);
    }
    return pixmap;
}

TrayIcon::TrayIcon(QObject* parent) : QObject(parent), menu_(new QMenu()) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        return;
    }
    icon_ = new QSystemTrayIcon(this);
    icon_->setContextMenu(menu_);
    menu_->installEventFilter(this); // a window: it hears when the palette changes
    connect(icon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason why) {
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

void TrayIcon::show_state(const QString& header_line, int presence_image, int unread,
                          const QString& latest) {
    tool_tip_ = QStringLiteral("LibPellio\n") + header_line;
    if (unread > 0) {
        tool_tip_ += QLatin1Char('\n') + tr("%n 条未读消息", nullptr, unread);
    }
    if (!latest.isEmpty()) {
        // Below our own first line, which makes the whole tip read as plain text.
        tool_tip_ += QLatin1Char('\n') + latest;
    }
    presence_image_ = presence_image;
    unread_ = unread;
    draw();
}

bool TrayIcon::eventFilter(QObject* watched, QEvent* event) {
    if (watched == menu_ && event->type() == QEvent::ApplicationPaletteChange) {
        draw();
    }
    return false;
}

void TrayIcon::draw() {
    if (icon_ == nullptr || presence_image_ < 0) {
        return;
    }
    QIcon icon;
    for (const int side : kSides) {
        icon.addPixmap(picture(side, presence_image_, unread_));
    }
    icon_->setIcon(icon);
    icon_->setToolTip(tool_tip_);
    icon_->show();
}

QString TrayIcon::tool_tip() const {
    return tool_tip_;
}
