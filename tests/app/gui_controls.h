// Finding a window's controls by their resource ids and pressing soft keys,
// as the GUI tests drive the windows.
#pragma once

#include <QAction>
#include <QPushButton>
#include <QWidget>
#include <QtTest>

template <typename Widget> Widget* control(QWidget& window, int id) {
    auto* found = window.findChild<Widget*>(QString::number(id));
    if (found == nullptr) {
        qFatal("control %d missing", id);
    }
    return found;
}

// Clicks a soft-key command, whichever key or menu entry carries it.
inline void press(QWidget& window, int command) {
    if (auto* key = window.findChild<QPushButton*>(QString::number(command))) {
        QTest::mouseClick(key, Qt::LeftButton);
        return;
    }
    auto* action = window.findChild<QAction*>(QString::number(command));
    if (action == nullptr) {
        qFatal("command %d missing", command);
    }
    action->trigger();
}
