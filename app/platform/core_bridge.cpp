/*
 * Turns a plain function callback into a Qt signal by queueing its three integers, copied by
 * value, to the bridge object's thread.
 */
#include "platform/core_bridge.h"

#include <QMetaObject>

CoreBridge::CoreBridge(QObject* parent) : QObject(parent) {}

void CoreBridge::callback(int code, intptr_t wparam, intptr_t lparam, void* bridge) {
    auto* self = static_cast<CoreBridge*>(bridge);
    if (self == nullptr) {
        return;
    }
    QMetaObject::invokeMethod(
        self, [self, code, wparam, lparam] { emit self->event(code, wparam, lparam); },
        Qt::QueuedConnection);
}
