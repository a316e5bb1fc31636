// A stranger floods the signed-in desktop client with texts of 64 KiB
// through pellio-service (real TCP, the stranger in a process of its own)
// with no chat window shown (or with the stranger's page open in front):
// the client's memory stays bounded while they come, every text reaches
// the history, and once they are read
// nothing of them waits anywhere: not in the core, the session's stream,
// the store's queue, the unread counts or the notifications.
// PELLIO_FLOOD_TEXTS sets the count; bench/stranger_flood runs 20,000.
#include "app/stranger_flood.h"

#include "app/gui_text.h"

#include "mainwin/highlights.h"
#include "pellio/pellio.h"
#include "widgets/notification_bubble.h"

#include <QtTest>

#include <cstdlib>
#include <memory>
#include <string_view>

namespace {

// Below what the texts would take if every layer kept its copies while the
// history writes them (600 of them are 38 MiB as received, each held as
// UTF-8 and twice as UTF-16), above the client at rest with their page.
constexpr long kBoundKib = 200 * 1024;

// PELLIO_FLOOD_PAGE=open: the stranger's page is open in front all along.
// Each case runs in a process and against a service of its own.
bool page_open() {
    const char* page = getenv("PELLIO_FLOOD_PAGE");
    return page != nullptr && std::string_view(page) == "open";
}

int text_count() {
    const char* count = getenv("PELLIO_FLOOD_TEXTS");
    return count != nullptr ? std::max(1, atoi(count)) : 600;
}

} // namespace

class StrangerFloodGuiTest : public QObject {
    Q_OBJECT

    TempDir data_;
    TempDir config_;
    std::unique_ptr<ServiceProcess> service_;

private slots:
    void initTestCase() {
        service_ = std::make_unique<ServiceProcess>(
            stranger_flood::service_arguments(stranger_flood::write_data(data_.path())));
        QVERIFY(service_->ready());
        setenv("PELLIO_NAV_HOST", service_->nav_host().c_str(), 1);
        setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
        QCOMPARE(pl_init(), 1);
    }

    void cleanup() {
        pl_loginout();
        pl_set_unknow_serve_address();
    }

    void cleanupTestCase() {
        pl_terminate();
        service_.reset();
    }

    void aFloodStaysBoundedAndIsAllStored() {
        const bool open_page = page_open();
        Home home;
        home.add_user(u"13900000001", u"100000001");
        DesktopClient client(home.paths, services_of(*service_));
        const auto logout = qScopeGuard([&client] { client.session().logout(); });
        QVERIFY(stranger_flood::log_in(client));
        const int count = text_count();
        const stranger_flood::Figures figures =
            stranger_flood::flood(client, *service_, count, open_page, PELLIO_FLOOD_SENDER);
        qInfo("%d texts: RSS %ld KiB at start, %ld KiB at the peak, %ld KiB once read",
              figures.sent, figures.start_kib, figures.peak_kib, figures.after_kib);
        QCOMPARE(figures.sent, count);
        QCOMPARE(figures.stored, count); // the history holds every one
        if (!open_page) {
            QCOMPARE(figures.unread, count); // counted, each of them
            QCOMPARE(seen(figures.bubble_title), QStringLiteral("LibPellio提醒")); // and how many
        } else {
            QCOMPARE(figures.unread, 0); // seen as they came
        }
        QVERIFY2(figures.peak_kib < kBoundKib, qPrintable(QString::number(figures.peak_kib)));
        QVERIFY2(figures.after_kib < kBoundKib, qPrintable(QString::number(figures.after_kib)));

        // Read: nothing of the texts waits anywhere.
        PlMainWin& window = *client.main_window();
        CPlMsgDlgPage* page = client.chat_window()->page(stranger_flood::kStranger);
        QVERIFY(page != nullptr);
        QVERIFY(!page->unread());
        QCOMPARE(window.unread(), 0);
        QVERIFY(window.highlights().empty());
        QVERIFY(!window.bubble().is_shown());
        QCOMPARE(client.events().waiting(), size_t{0});
        QCOMPARE(client.session().store().waiting(), size_t{0});
        Msg* left = pl_get_msg(stranger_flood::kStranger);
        QVERIFY(left == nullptr);
        pl_destroy_msg(left);
    }
};

QTEST_MAIN(StrangerFloodGuiTest)
#include "stranger_flood_gui_test.moc"
