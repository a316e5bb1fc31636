#include "platform/vibration.h"

#include <QApplication>

void vibrate(QWidget* window, int milliseconds) {
    // QApplication::alert treats 0 as "until the window is activated".
    if (window != nullptr && milliseconds > 0) {
        QApplication::alert(window, milliseconds);
    }
}
