/*
 * Each input event seen by a filter on the whole application restarts a one-shot idle timer. When
 * it runs out, rest() saves the application's cursor flash time and sets it to 0, and wake() puts
 * the saved value back.
 */
#include "platform/cursor_rest.h"

#include <QApplication>
#include <QEvent>

CursorRest::CursorRest(std::chrono::milliseconds after, QObject* parent) : QObject(parent) {
    idle_.setSingleShot(true);
    idle_.setInterval(after);
    connect(&idle_, &QTimer::timeout, this, [this] { rest(); });
    qApp->installEventFilter(this);
    idle_.start();
}

CursorRest::~CursorRest() {
    qApp->removeEventFilter(this);
    wake();
}

bool CursorRest::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::InputMethod:
        wake();
        idle_.start(); // from now on, a while again
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void CursorRest::rest() {
    // A second rest would save the 0 set below as the flash time, and wake() could not bring the
    // blinking back.
    if (resting_) {
        return;
    }
    flash_ms_ = QApplication::cursorFlashTime();
    resting_ = true;
    QApplication::setCursorFlashTime(0); // shown steadily, no timer
}

void CursorRest::wake() {
    if (!resting_) {
        return;
    }
    resting_ = false;
    QApplication::setCursorFlashTime(flash_ms_);
}
