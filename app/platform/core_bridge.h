// The one way core events reach the GUI: the core calls `callback` on its
// own threads; the bridge hands each event to the GUI thread, where its
// `event` signal fires. No other GUI code runs on a core thread, and the
// core thread never waits for the GUI (so a GUI waiting for the core cannot
// deadlock with it). Events whose values are valid only during the call
// must be copied by whoever installs the bridge for them.
#pragma once

#include <QObject>

#include <cstdint>

class CoreBridge : public QObject {
    Q_OBJECT
public:
    explicit CoreBridge(QObject* parent = nullptr);

    // A SystemMsgCallback; the user data is the bridge.
    static void callback(int code, intptr_t wparam, intptr_t lparam, void* bridge);

signals:
    void event(int code, qintptr wparam, qintptr lparam);
};
