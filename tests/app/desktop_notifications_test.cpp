// Notifications through the desktop's notification service, on a session
// bus of the test's own (a real dbus-daemon) with a stand-in service that
// records what it is asked: one notification, replaced on update, the
// actions coming back; the main window using it in the background instead
// of its own bubble, and its bubble when no service runs.
#include "app/gui_text.h"
#include "events/event_stream.h"
#include "mainwin/main_window.h"
#include "platform/desktop_notifications.h"
#include "session/session.h"
#include "support/temp_dir.h"
#include "widgets/notification_bubble.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QLabel>
#include <QProcess>
#include <QtTest>

// The desktop's notification service as far as the client uses it.
class StandInNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        uint replaces;
        QString summary;
        QString body;
        QStringList actions;
        QString desktop_entry;
    };
    QList<Call> calls;
    QList<uint> closed;

public slots:
    uint Notify(const QString&, uint replaces_id, const QString&, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int) {
        calls.append({replaces_id, summary, body, actions,
                      hints.value(QStringLiteral("desktop-entry")).toString()});
        return replaces_id != 0 ? replaces_id : 41;
    }
    void CloseNotification(uint id) { closed.append(id); }

signals:
    void ActionInvoked(uint id, const QString& key);
    void NotificationClosed(uint id, uint reason);
};

class DesktopNotificationsTest : public QObject {
    Q_OBJECT

    QProcess bus_;
    StandInNotifications service_;

    static bool register_service(QObject* object) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        return bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), object,
                                  QDBusConnection::ExportAllSlots |
                                      QDBusConnection::ExportAllSignals) &&
               bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }

    static void unregister_service() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    }

    void act(const QString& key) {
        emit service_.ActionInvoked(41, key); // through the bus, back to the client
    }

private slots:
    void initTestCase() {
        bus_.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"),
                    QStringLiteral("--print-address=1")});
        QVERIFY(bus_.waitForReadyRead(5000));
        const QByteArray address = bus_.readLine().trimmed();
        QVERIFY(!address.isEmpty());
        // Before anything asks for the session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        QVERIFY(QDBusConnection::sessionBus().isConnected());
    }

    void cleanupTestCase() {
        bus_.terminate();
        bus_.waitForFinished(3000);
    }

    void oneNotificationReplacedOnUpdateWithItsActions() {
        QVERIFY(register_service(&service_));
        DesktopNotifications notifications;
        QVERIFY(notifications.available());
        QSignalSpy acted(&notifications, &DesktopNotifications::action);
        notifications.show_or_update(QStringLiteral("title 1"), QStringLiteral("body 1"));
        // The second comes before the first is answered: it replaces it once it is.
        notifications.show_or_update(QStringLiteral("title 2"), QStringLiteral("body 2"));
        QTRY_COMPARE(service_.calls.size(), 2);
        QCOMPARE(service_.calls[0].replaces, 0u);
        QCOMPARE(service_.calls[1].replaces, 41u);
        QCOMPARE(service_.calls[1].summary, QStringLiteral("title 2"));
        QVERIFY(service_.calls[0].actions.contains(QStringLiteral("view")));
        QVERIFY(service_.calls[0].actions.contains(QStringLiteral("ignore")));
        // The launcher it names is the one installed, so the desktop shows its icon and name.
        const QString launcher = QStringLiteral(PELLIO_DESKTOP_FILES_DIR "/") +
                                 service_.calls[0].desktop_entry + QStringLiteral(".desktop");
        QVERIFY2(QFile::exists(launcher), qPrintable(launcher));
        act(QStringLiteral("ignore"));
        QTRY_COMPARE(acted.count(), 1);
        QCOMPARE(acted.first().first().toString(), QStringLiteral("ignore"));
        notifications.remove();
        QTRY_COMPARE(service_.closed, QList<uint>{41});
        QVERIFY(!notifications.is_shown());
        unregister_service();
        QTRY_VERIFY(!notifications.available());
        service_.calls.clear();
        service_.closed.clear();
    }

    // In the background the main window announces through the service, names
    // the sender only, and "查看" brings it forward; without a service the
    // bubble stands in.
    void theMainWindowUsesTheServiceWhenThereIsOne() {
        TempDir home;
        const AppPaths paths(home.path());
        client::EventStream events;
        client::Session session(paths, events);
        // A name with markup and an override in it: shown as typed. The
        // service shows the summary as plain text and may read the body as markup.
        const client::Notification notice{client::NotificationKind::Message,
                                          u"<b>Mei</b> & \u202E<img src=\"x\">co",
                                          true,
                                          false,
                                          0,
                                          true};
        const QString first_title =
            QStringLiteral("收到来自 <b>Mei</b> & <img src=\"x\">co 的Pellio消息");
        {
            QVERIFY(register_service(&service_));
            PlMainWin window(paths, session);
            QApplication::setActiveWindow(nullptr);
            window.session_event(notice);
            QTRY_COMPARE(service_.calls.size(), 1);
            QCOMPARE(rendered(service_.calls[0].summary, Qt::PlainText), first_title);
            QVERIFY(!service_.calls[0].summary.contains(QChar(u'\u202E')));
            QCOMPARE(rendered(service_.calls[0].body, Qt::RichText),
                     QStringLiteral("为了保护个人隐私，这里不会直接显示消息，请自行点击查看。"));
            QVERIFY(!window.bubble().is_shown());
            window.session_event(notice);
            QTRY_COMPARE(service_.calls.size(), 2);
            QCOMPARE(rendered(service_.calls[1].summary, Qt::PlainText),
                     QStringLiteral("LibPellio提醒"));
            QCOMPARE(rendered(service_.calls[1].body, Qt::RichText),
                     QStringLiteral("收到 2 条消息！"));
            act(QStringLiteral("view"));
            QTRY_VERIFY(window.isVisible());
            QTRY_COMPARE(service_.closed, QList<uint>{41});
            unregister_service();
        }
        {
            PlMainWin window(paths, session);
            QTRY_VERIFY(!window.desktop_notifications().available());
            QApplication::setActiveWindow(nullptr);
            window.session_event(notice);
            QVERIFY(window.bubble().is_shown());
            const auto* title = window.bubble().findChild<QLabel*>(QStringLiteral("title"));
            QCOMPARE(displayed(*title), first_title);
        }
    }
};

QTEST_MAIN(DesktopNotificationsTest)
#include "desktop_notifications_test.moc"
