/*
 * Filters a window's events and, at each show, caps its minimum, then its size, then moves it onto
 * the screen. The filter object is a child of the window and is deleted with it. Sizes are
 * compared without the frame and positions with it; frame_of() supplies the difference.
 */
#include "widgets/screen_room.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

const QScreen* screen_of(const QWidget& window) {
    const QScreen* screen = window.screen();
    return screen != nullptr ? screen : QGuiApplication::primaryScreen();
}

QMargins frame_of(const QWidget& window) {
    // Without a native window there are no margins to ask for yet, so the frame counts as nothing.
    const QWindow* handle = window.windowHandle();
    return handle != nullptr ? handle->frameMargins() : QMargins();
}

} // namespace

ScreenRoom::ScreenRoom(QWidget* window) : QObject(window) {
    window->installEventFilter(this);
}

void ScreenRoom::keep(QWidget* window) {
    new ScreenRoom(window);
}

QSize ScreenRoom::of(const QWidget& window) {
    const QScreen* screen = screen_of(window);
    if (screen == nullptr) {
        return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    const QMargins frame = frame_of(window);
    // At least 1x1, even where the frame is larger than the area.
    return screen->availableGeometry().size().shrunkBy(frame).expandedTo(QSize(1, 1));
}

bool ScreenRoom::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched == parent()) {
        fit(*static_cast<QWidget*>(watched));
    }
    // False lets the window handle the event itself as well.
    return false;
}

void ScreenRoom::fit(QWidget& window) const {
    const QScreen* screen = screen_of(window);
    if (screen == nullptr) {
        return;
    }
    const QSize room = of(window);
    // The minimum comes first, since resize() does not go below it.
    if (window.minimumWidth() > room.width() || window.minimumHeight() > room.height()) {
        window.setMinimumSize(window.minimumSize().boundedTo(room));
    }
    if (window.width() > room.width() || window.height() > room.height()) {
        window.resize(window.size().boundedTo(room));
    }
    const QRect frame = window.geometry().marginsAdded(frame_of(window));
    const QRect kept = moved_into(frame, screen->availableGeometry());
    if (kept.topLeft() != frame.topLeft()) {
        window.move(kept.topLeft());
    }
}

QRect ScreenRoom::moved_into(QRect frame, const QRect& area) {
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow. In an area from 0 to 639, a frame 600 wide may start at 40 at most; one 700 wide
    // would get -60, so it starts at 0.
    frame.moveLeft(std::clamp(frame.left(), area.left(),
                              std::max(area.left(), area.right() - frame.width() + 1)));
    frame.moveTop(std::clamp(frame.top(), area.top(),
                             std::max(area.top(), area.bottom() - frame.height() + 1)));
    return frame;
}
