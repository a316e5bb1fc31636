// A stranger floods the signed-in desktop client: 20,000 texts of 64 KiB,
// as fast as pellio-service accepts them, first with no chat window shown,
// then with the stranger's page open. Reports the client's resident memory
// before, at its peak and after the texts were read, the time until every
// line was in the history, and whether all of them were. Each case runs in
// a process of its own (the core is one per process).
//   stranger_flood [texts]   (offscreen unless a display is set)
#include "app/stranger_flood.h"

#include "pellio/pellio.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

int one(int count, bool open_page, int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    char key_dir[] = "/tmp/pellio-flood-key-XXXXXX";
    setenv("XDG_CONFIG_HOME", mkdtemp(key_dir), 1);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    TempDir data;
    ServiceProcess service(
        stranger_flood::service_arguments(stranger_flood::write_data(data.path())));
    bool ok = service.ready();
    if (ok) {
        setenv("PELLIO_NAV_HOST", service.nav_host().c_str(), 1);
        ok = pl_init() == 1;
    }
    if (ok) {
        Home home;
        home.add_user(u"13900000001", u"100000001");
        DesktopClient client(home.paths, services_of(service));
        ok = stranger_flood::log_in(client);
        if (ok) {
            const stranger_flood::Figures f =
                stranger_flood::flood(client, service, count, open_page, PELLIO_FLOOD_SENDER);
            printf(
                "%-12s %d texts of 64 KiB: accepted %d, stored %d in %.1f s (%.0f texts/s) | RSS "
                "start %ld MiB, peak %ld MiB, after reading %ld MiB%s\n",
                open_page ? "page open" : "page closed", count, f.sent, f.stored, f.seconds,
                f.seconds > 0 ? f.stored / f.seconds : 0.0, f.start_kib / 1024, f.peak_kib / 1024,
                f.after_kib / 1024, f.finished ? "" : " (NOT FINISHED)");
            fflush(stdout);
            ok = f.finished;
        }
        client.session().logout();
        pl_terminate();
    }
    std::filesystem::remove_all(key_dir);
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--one") {
        return one(atoi(argv[2]), std::string(argv[3]) == "open", argc, argv);
    }
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 20000;
    int failed = 0;
    for (const char* page : {"closed", "open"}) {
        const std::string command =
            std::string(argv[0]) + " --one " + std::to_string(count) + " " + page + " 2>/dev/null";
        failed += system(command.c_str()) != 0;
    }
    return failed == 0 ? 0 : 1;
}
