// pellio: the desktop client.
//   pellio [--data-dir DIR] [--lang zh|en] [--minimized] [--version]
#include "platform/icons.h"
#include "platform/stop_signals.h"
#include "settings/app_paths.h"
#include "shell/desktop_client.h"
#include "shell/interface_language.h"
#include "shell/pellio_app.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTranslator>

#include <cstdio>
#include <optional>

int main(int argc, char** argv) {
    QApplication qt(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(PELLIO_VERSION));
    // The launcher's name: what Wayland and the session match windows with.
    QApplication::setDesktopFileName(QStringLiteral("org.libpellio.pellio"));
    QApplication::setWindowIcon(svg_icon(QStringLiteral("logo")));
    QCommandLineParser arguments;
    arguments.addHelpOption();
    arguments.addVersionOption();
    const QCommandLineOption data_dir(QStringLiteral("data-dir"),
                                      QStringLiteral("Where settings and history are kept."),
                                      QStringLiteral("DIR"));
    const QCommandLineOption language(
        QStringLiteral("lang"),
        QStringLiteral("The interface's language, whatever the locale: zh or en."),
        QStringLiteral("zh|en"));
    const QCommandLineOption minimized(
        QStringLiteral("minimized"),
        QStringLiteral("Once signed in, only the tray icon shows (where the desktop has a tray)."));
    arguments.addOption(data_dir);
    arguments.addOption(language);
    arguments.addOption(minimized);
    arguments.process(qt);
    const QString chosen = arguments.value(language);
    if (arguments.isSet(language) && chosen != QLatin1String("zh") &&
        chosen != QLatin1String("en")) {
        fprintf(stderr, "pellio: --lang takes zh or en\n");
        return 2;
    }
    QTranslator translation;
    const bool translated = load_interface_language(&translation, chosen);
    if (translated) {
        QApplication::installTranslator(&translation);
    }
    QTranslator qt_texts;
    if (load_qt_language(&qt_texts, translated)) {
        QApplication::installTranslator(&qt_texts);
    } else if (!translated) {
        fprintf(stderr, "pellio: Qt's Chinese texts are not installed (qt6-translations-l10n); "
                        "its buttons stay in English\n");
    }
    const AppPaths paths(AppPaths::resolve(
        arguments.isSet(data_dir) ? std::optional(arguments.value(data_dir).toStdString())
                                  : std::nullopt));
    CLibPellioApp app;
    if (!app.start()) {
        return 1;
    }
    {
        // Caught until the very end: a second ^C while the history is being
        // written does not cut it short.
        StopSignals stop_signals;
        // One loop for every window; the client's one quit path ends it.
        DesktopClient client(paths);
        client.set_minimized(arguments.isSet(minimized));
        QObject::connect(&client, &DesktopClient::finished, &qt, &QApplication::quit,
                         Qt::QueuedConnection);
        QObject::connect(&stop_signals, &StopSignals::requested, &client, &DesktopClient::stop);
        QApplication::setQuitOnLastWindowClosed(false);
        client.start();
        QApplication::exec();
    } // the session goes (its logout was part of the ending) before the core stops
    app.stop();
    return 0;
}
