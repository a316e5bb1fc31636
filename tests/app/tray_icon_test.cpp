// The tray icon's unread badge, as drawn at the sides trays ask for.
#include "app/gui_palettes.h"
#include "platform/tray_icon.h"
#include "widgets/contact_display.h"

#include <QImage>
#include <QTextDocument>
#include <QtTest>

#include <algorithm>

namespace {

bool near_white(QRgb pixel) {
    return qRed(pixel) > 200 && qGreen(pixel) > 200 && qBlue(pixel) > 200;
}

bool badge_red(QRgb pixel) {
    return qRed(pixel) > 120 && qGreen(pixel) < 80 && qBlue(pixel) < 80;
}

// The rows from the first to the last holding a pixel `wanted` accepts,
// within `area`; 0 when none does.
template <typename Wanted> int ink_height(const QImage& image, QRect area, Wanted&& wanted) {
    int top = -1;
    int bottom = -1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (wanted(image.pixel(x, y))) {
                top = top < 0 ? y : top;
                bottom = y;
                break;
            }
        }
    }
    return top < 0 ? 0 : bottom - top + 1;
}

// The box of the badge's own colour.
QRect badge_box(const QImage& image) {
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (badge_red(image.pixel(x, y))) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

} // namespace

class TrayIconTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { QApplication::setPalette(light_palette()); }

    void theBadgeIsLegibleAtTraySizes_data() {
        QTest::addColumn<QPalette>("palette");
        QTest::newRow("light") << light_palette();
        QTest::newRow("dark") << dark_palette();
    }

    // At 16 and 22 pixels the count reads: a badge over most of the lower
    // half, its light digits at least half the icon tall; "9+" above 9. The
    // same on a dark desktop.
    void theBadgeIsLegibleAtTraySizes() {
        QFETCH(QPalette, palette);
        QApplication::setPalette(palette);
        const int online = contact_display::image_for_state(400);
        for (const int side : {16, 22}) {
            for (const int unread : {1, 7, 10, 250}) {
                const QString where = QStringLiteral("%1 px, %2 unread").arg(side).arg(unread);
                const QImage icon = TrayIcon::picture(side, online, unread).toImage();
                QCOMPARE(icon.size(), QSize(side, side));
                const QRect badge = badge_box(icon);
                QVERIFY2(badge.height() * 2 >= side, qPrintable(where));
                QVERIFY2(badge.width() >= side * 3 / 4, qPrintable(where));
                QVERIFY2(badge.bottom() >= side - 2, qPrintable(where)); // the lower half
                const int digits = ink_height(icon, badge, near_white);
                QVERIFY2(digits * 2 >= side,
                         qPrintable(where + QStringLiteral(": %1").arg(digits)));
            }
            // Without unread messages there is no badge.
            const QImage quiet = TrayIcon::picture(side, online, 0).toImage();
            QCOMPARE(badge_box(quiet), QRect());
        }
        // One digit up to 9, then "9+": the ten and the 250 look the same.
        QCOMPARE(TrayIcon::picture(16, online, 10).toImage(),
                 TrayIcon::picture(16, online, 250).toImage());
        QVERIFY(TrayIcon::picture(16, online, 9).toImage() !=
                TrayIcon::picture(16, online, 10).toImage());
    }

    // The tool tip: the header, the unread count and the latest message's
    // line, drawn as plain text whatever a name or a text holds (a tool tip
    // is rich text when its first line looks like markup; ours is "LibPellio").
    void theToolTipShowsTheLatestLineAsPlainText() {
        TrayIcon tray;
        const QString hostile = QStringLiteral("<b>Mei</b>：<img src=\"x\"> &lt;");
        tray.show_state(QStringLiteral("<i>Li</i> (在线)"), 7, 2, hostile);
        QCOMPARE(tray.tool_tip(),
                 QStringLiteral("LibPellio\n<i>Li</i> (在线)\n2 条未读消息\n") + hostile);
        QVERIFY(!Qt::mightBeRichText(tray.tool_tip()));
        tray.show_state(QStringLiteral("Li"), 7, 0);
        QCOMPARE(tray.tool_tip(), QStringLiteral("LibPellio\nLi"));
    }
};

QTEST_MAIN(TrayIconTest)
#include "tray_icon_test.moc"
