// Build tool: draws the program's SVG logo as PNG files for the icon theme.
//   render_icon LOGO.svg OUTPUT_DIR SIZE...  (writes OUTPUT_DIR/SIZExSIZE/apps/pellio.png)
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

// Renders the SVG once for each size argument into a transparent image and saves it in that size's
// folder, stopping at the first failure. The offscreen platform must be chosen before
// QGuiApplication is made, so the tool runs without a display. It returns 2 for wrong usage and 1
// for a bad SVG or a failed write.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 4) {
        fprintf(stderr, "usage: render_icon LOGO.svg OUTPUT_DIR SIZE...\n");
        return 2;
    }
    QSvgRenderer logo(QString::fromLocal8Bit(argv[1]));
    if (!logo.isValid()) {
        fprintf(stderr, "render_icon: %s is not a usable SVG file\n", argv[1]);
        return 1;
    }
    for (int i = 3; i < argc; ++i) {
        const int size = atoi(argv[i]);
        const QString folder =
            QStringLiteral("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[2])).arg(size);
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        logo.render(&painter);
        painter.end();
        // atoi turns a word that is no number into 0, which ends here before a folder is made for
        // it.
        if (size <= 0 || !QDir().mkpath(folder) || !image.save(folder + "/pellio.png")) {
            fprintf(stderr, "render_icon: cannot write the %s pixel icon\n", argv[i]);
            return 1;
        }
    }
    return 0;
}
