// Saves a picture of a window as a user sees it, for the documentation:
//   window_screenshot login|about OUTPUT.png   (under a real X server: xvfb-run)
#include "shell/about_dialog.h"
#include "shell/login_dialog.h"

#include <QApplication>
#include <QPixmap>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s login|about OUTPUT.png\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    std::unique_ptr<QWidget> window;
    if (strcmp(argv[1], "login") == 0) {
        window = std::make_unique<CLoginDlg>();
    } else {
        window = std::make_unique<CAbout>();
    }
    window->show();
    int status = 1;
    // Once the window has been laid out and painted.
    QTimer::singleShot(300, [&] {
        status = window->grab().save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
        app.quit();
    });
    app.exec();
    return status;
}
