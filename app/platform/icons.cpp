#include "platform/icons.h"

#include "platform/resources.h"

#include <QPainter>
#include <QSvgRenderer>

QPixmap svg_pixmap(const QString& name, QSize size, qreal device_pixel_ratio) {
    register_resources();
    QSvgRenderer renderer(QStringLiteral(":/icons/%1.svg").arg(name));
    // Physical pixels: 16x16 at ratio 2 gives 32x32. The ratio is set only after painting, so the
    // picture fills them all.
    QPixmap pixmap(size * device_pixel_ratio);
    pixmap.fill(Qt::transparent);
    // A missing or broken picture yields a fully transparent pixmap of the requested size.
    if (renderer.isValid()) {
        QPainter painter(&pixmap);
        renderer.render(&painter);
    }
    pixmap.setDevicePixelRatio(device_pixel_ratio);
    return pixmap;
}

QIcon svg_icon(const QString& name) {
    QIcon icon;
    for (const int side : {16, 32, 64, 128}) {
        icon.addPixmap(svg_pixmap(name, QSize(side, side), 1.0));
    }
    return icon;
}
