// The main window's questions (a contact's removal, a contact request, ...):
// each box is its own, not modal to the program, so the session goes on and
// several can be open at once. They are named "question" and can be listed.
#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;

namespace question_box {

// Opens a box under `parent`; `agreed` runs on Yes or OK.
void ask(QWidget* parent, const QString& text, QMessageBox::StandardButtons buttons,
         std::function<void()> agreed);
// The boxes open under `parent`, oldest first.
QList<QWidget*> open_under(const QWidget* parent);

} // namespace question_box
