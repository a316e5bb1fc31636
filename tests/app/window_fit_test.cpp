// Every window on a small screen (1280x720, at the scale QT_SCALE_FACTOR
// says): its minimum and the frame it is shown in stay within the screen's
// available room, so that nothing (a menu key at the bottom, say) is out of
// reach. Run at scale 1 and at scale 2, in Chinese and in English (whose
// words are longer). No service: the windows as they are built, before any
// login.
#include "app/gui_session.h"
#include "chat/chat_view.h"
#include "chat/history_viewer.h"
#include "dialogs/buddy_info_dialog.h"
#include "dialogs/find_buddy_dialog.h"
#include "dialogs/myself_info_dialog.h"
#include "mainwin/main_window.h"
#include "pellio/pellio.h"
#include "shell/interface_language.h"
#include "shell/login_dialog.h"
#include "shell/login_option_dialog.h"
#include "support/temp_dir.h"
#include "widgets/about_dialog.h"

#include <QGuiApplication>
#include <QScopeGuard>
#include <QScreen>
#include <QTranslator>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Both sides must fit, and equality counts: 1280x720 fits a room of 1280x720, 1281x700 does not.
bool fits(QSize size, QSize room) {
    return size.width() <= room.width() && size.height() <= room.height();
}

QString text_of(QSize size) {
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

} // namespace

// One session, made before the first row, serves both language rows; the windows themselves are
// built afresh in each row.
class WindowFitTest : public QObject {
    Q_OBJECT

    TempDir dir_;
    // Initialised from dir_, so it must stay declared after it; session_, declared last, is
    // destroyed first.
    AppPaths paths_{dir_.path()};
    std::unique_ptr<GuiSession> session_;

private slots:
    void initTestCase() {
        QCOMPARE(pl_init(), 1);
        session_ = std::make_unique<GuiSession>(paths_, LoginServices::real());
        // The screen is the one the test means: 1280x720 device pixels at the scale asked for.
        const QScreen* screen = QGuiApplication::primaryScreen();
        const qreal scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble();
        QCOMPARE(screen->devicePixelRatio(), scale);
        // Qt reports the geometry in logical pixels: at scale 2 the screen is 640x360, and times 2
        // that gives 1280x720 again. A mismatch fails here, and Qt Test then runs none of the
        // rows.
        QCOMPARE(screen->geometry().size() * scale, QSize(1280, 720));
    }

    void cleanupTestCase() {
        // The session was made after pl_init(), so it goes before pl_terminate().
        session_.reset();
        pl_terminate();
    }

    void everyWindowFitsTheScreen_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("Chinese") << QStringLiteral("zh");
        QTest::newRow("English") << QStringLiteral("en");
    }

    void everyWindowFitsTheScreen() {
        QFETCH(QString, language);
        QTranslator english;
        if (load_interface_language(&english, language, QStringLiteral(PELLIO_TRANSLATIONS_DIR))) {
            QCoreApplication::installTranslator(&english);
        }
        // A failed QVERIFY returns from the middle of the loop; the guard still takes the
        // translator out then, so English cannot leak into a later row. Declared after the
        // translator, it runs before that is destroyed.
        const auto chinese_again =
            qScopeGuard([&english] { QCoreApplication::removeTranslator(&english); });
        // The text must differ from its Chinese source exactly in the English row. Without this, a
        // translation that failed to load would have the Chinese windows measured twice.
        QCOMPARE(CAbout::tr("确定   ") != QStringLiteral("确定   "), language == "en");
        client::Session& session = session_->session;
        struct Window {
            const char* name;
            // A factory rather than a finished widget: each window is built in its turn in the
            // loop, with the row's translator already in place.
            std::function<std::unique_ptr<QWidget>()> make;
        };
        const Window windows[] = {
            {"the login window",
             [&] { return std::make_unique<CLoginDlg>(paths_, session, LoginServices::real()); }},
            {"the advanced settings", [&] { return std::make_unique<CLoginOptionDlg>(paths_); }},
            {"the main window", [&] { return std::make_unique<PlMainWin>(paths_, session); }},
            {"the chat window",
             [&] {
                 auto chat = std::make_unique<CPlMsgDlgView>(session);
                 chat->open(100000001, false, true); // the own handset's page
                 return chat;
             }},
            {"the history viewer",
             [&] {
                 return std::make_unique<CPlMsgLogDlg>(session.store(), 100000002,
                                                       QStringLiteral("Meimei"));
             }},
            {"a contact's information",
             [&] { return std::make_unique<CBuddyInfoDlg>(session, 100000002); }},
            {"the own profile", [&] { return std::make_unique<CMyselfInfoDlg>(session); }},
            {"adding a contact", [&] { return std::make_unique<CFindBuddyDlg>(session); }},
            {"the about box", [&] { return std::make_unique<CAbout>(); }},
        };
        // In logical pixels, like the widgets' sizes, and without what the desktop reserves for
        // panels: at scale 2 it is at most 640x360.
        const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
        for (const Window& window : windows) {
            const std::unique_ptr<QWidget> widget = window.make();
            widget->show();
            // The window system's frame around the window is known only once it is on screen, and
            // frameGeometry() below counts it.
            QVERIFY(QTest::qWaitForWindowExposed(widget.get()));
            const QString where = QString::fromLatin1(window.name);
            // The hint comes from the layout, the minimum checked next from an explicit setting;
            // either alone could keep a window too large. The first failure ends the row, so later
            // windows go unmeasured.
            QVERIFY2(fits(widget->minimumSizeHint(), room.size()),
                     qPrintable(where + ": needs " + text_of(widget->minimumSizeHint())));
            QVERIFY2(fits(widget->minimumSize(), room.size()),
                     qPrintable(where + ": minimum " + text_of(widget->minimumSize())));
            // Tests position as well as size: a frame 600 wide at x = 100 reaches past a room 640
            // wide, though its size would fit.
            QVERIFY2(room.contains(widget->frameGeometry()),
                     qPrintable(where + ": shown at " + text_of(widget->frameGeometry().size())));
            widget->hide();
        }
    }
};

// Qt reads QT_SCALE_FACTOR while the application object is being made, so each scale needs its own
// run.
QTEST_MAIN(WindowFitTest)
#include "window_fit_test.moc"
