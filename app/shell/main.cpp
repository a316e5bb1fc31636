// pellio: the desktop client.
#include "shell/pellio_app.h"

#include <QApplication>
#include <QDialog>

int main(int argc, char** argv) {
    QApplication qt(argc, argv);
    CLibPellioApp app;
    if (!app.start()) {
        return 1;
    }
    // The login window and the main window take this place as they arrive.
    QDialog main_window;
    main_window.setObjectName(QStringLiteral("104"));
    main_window.setWindowTitle(QStringLiteral("LibPellio"));
    main_window.exec();
    app.exit();
    return 0;
}
