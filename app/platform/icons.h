// The program's pictures: SVG files in the resources, drawn at the size and
// pixel density they are shown at, so they stay sharp on high-DPI screens.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

// ":/icons/NAME.svg" as a pixmap of `size` logical pixels for `widget`'s screen.
QPixmap svg_pixmap(const QString& name, QSize size, qreal device_pixel_ratio);
// The same picture as a window icon.
QIcon svg_icon(const QString& name);
