// pellio: the desktop client.
//   pellio [--data-dir DIR]
#include "mainwin/main_window.h"
#include "platform/core_bridge.h"
#include "platform/icons.h"
#include "settings/app_paths.h"
#include "shell/pellio_app.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLocale>
#include <QTranslator>

#include <optional>

int main(int argc, char** argv) {
    QApplication qt(argc, argv);
    QApplication::setWindowIcon(svg_icon(QStringLiteral("logo")));
    // The texts are Chinese; a locale with a translation (English) gets its own.
    QTranslator translation;
    if (translation.load(QLocale(), QStringLiteral("pellio"), QStringLiteral("_"),
                         QStringLiteral(":/i18n"))) {
        QApplication::installTranslator(&translation);
    }
    QCommandLineParser arguments;
    arguments.addHelpOption();
    const QCommandLineOption data_dir(QStringLiteral("data-dir"),
                                      QStringLiteral("Where settings and history are kept."),
                                      QStringLiteral("DIR"));
    arguments.addOption(data_dir);
    arguments.process(qt);
    const AppPaths paths(AppPaths::resolve(
        arguments.isSet(data_dir) ? std::optional(arguments.value(data_dir).toStdString())
                                  : std::nullopt));

    // The bridge outlives the core: its callbacks end with pl_terminate.
    CoreBridge bridge;
    CLibPellioApp app;
    if (!app.start()) {
        return 1;
    }
    PlMainWin main_window(paths, bridge);
    if (!main_window.open_after_login()) {
        app.stop();
        return 0;
    }
    main_window.exec();
    if (main_window.ending() == PlMainWin::Ending::AtOnce) {
        app.stop();
    } else {
        app.exit();
    }
    return 0;
}
