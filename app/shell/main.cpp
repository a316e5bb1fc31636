// pellio: the desktop client.
//   pellio [--data-dir DIR]
#include "platform/icons.h"
#include "settings/app_paths.h"
#include "shell/desktop_client.h"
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
    CLibPellioApp app;
    if (!app.start()) {
        return 1;
    }
    {
        // One loop for every window; the client's one quit path ends it.
        DesktopClient client(paths);
        QObject::connect(&client, &DesktopClient::finished, &qt, &QApplication::quit,
                         Qt::QueuedConnection);
        QApplication::setQuitOnLastWindowClosed(false);
        client.start();
        QApplication::exec();
    } // the session goes (its logout was part of the ending) before the core stops
    app.stop();
    return 0;
}
