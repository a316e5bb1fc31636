// Keeps a window within the room its screen has. A window's minimum is
// made for a usual screen; at a large scale (QT_SCALE_FACTOR=2 on a laptop
// of 1280x720 gives 640x360) it can be taller than the screen, and the
// keys at its bottom are then out of reach. Each time the window is shown
// its minimum and its size are made no larger than the screen's available
// geometry less the window's frame, and it is moved onto the screen.
#pragma once

#include <QObject>
#include <QRect>
#include <QSize>

class QWidget;

class ScreenRoom : public QObject {
    Q_OBJECT
public:
    // Watches `window` for as long as it lives.
    static void keep(QWidget* window);
    // The room `window` has on its screen, without its frame.
    static QSize of(const QWidget& window);
    // `frame` moved as little as it takes to lie within `area` (from its
    // top left when it is larger).
    static QRect moved_into(QRect frame, const QRect& area);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ScreenRoom(QWidget* window);
    void fit(QWidget& window) const;
};
