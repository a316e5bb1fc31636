/*
 * Opens each question without blocking: ask() returns before the user has answered, and the answer
 * arrives through the box's finished signal. The shared object name lets open_under() find these
 * boxes among the parent's children.
 */
#include "mainwin/question_box.h"

#include "widgets/focus_order.h"

#include <QAbstractButton>
#include <QWidget>

namespace question_box {

namespace {

QString box_name() {
    return QStringLiteral("question");
}

} // namespace

void ask(QWidget* parent, const QString& text, QMessageBox::StandardButtons buttons,
         std::function<void()> agreed) {
    auto* box =
        new QMessageBox(QMessageBox::Question, QStringLiteral("LibPellio"), text, buttons, parent);
    box->setObjectName(box_name());
    box->setTextFormat(Qt::PlainText); // names and requests are users' words, never markup
    box->setAttribute(Qt::WA_DeleteOnClose);
    focus_order::return_on_close(box);
    // With the parent as the connection's context, agreed cannot run once the parent is gone.
    QObject::connect(box, &QMessageBox::finished, parent, [box, agreed = std::move(agreed)] {
        const QAbstractButton* clicked = box->clickedButton();
        if (clicked != nullptr &&
            (clicked == box->button(QMessageBox::Yes) || clicked == box->button(QMessageBox::Ok))) {
            agreed();
        }
    });
    box->open();
}

QList<QWidget*> open_under(const QWidget* parent) {
    QList<QWidget*> boxes;
    for (QMessageBox* box : parent->findChildren<QMessageBox*>(box_name())) {
        // An answered box is hidden at once but deleted only later by the event loop, so it can
        // still be among the children.
        if (box->isVisible()) {
            boxes.append(box);
        }
    }
    return boxes;
}

} // namespace question_box
