/*
 * Gathers the controls that accept Tab into one flat list by walking nested layouts, then links
 * neighbours in that list. Tab widgets and scroll areas get their own branches because their
 * contents are not reached through an ordinary layout. The remaining functions tie labels to
 * fields and restore the focus after a dialog.
 */
#include "widgets/focus_order.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>

namespace focus_order {

namespace {

// Declared ahead because the layout and widget versions call each other.
void collect(QWidget* widget, QList<QWidget*>& chain);

void collect(QLayout* layout, QList<QWidget*>& chain) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        // Spacers are neither widget nor layout and are passed over.
        if (QWidget* widget = item->widget()) {
            collect(widget, chain);
        } else if (QLayout* inner = item->layout()) {
            collect(inner, chain);
        }
    }
}

void collect(QWidget* widget, QList<QWidget*>& chain) {
    if (widget->isWindow() && !chain.isEmpty()) {
        return; // a dialog of its own keeps its own order
    }
    if (auto* tabs = qobject_cast<QTabWidget*>(widget)) {
        collect(tabs->tabBar(), chain);
        for (int i = 0; i < tabs->count(); ++i) {
            collect(tabs->widget(i), chain);
        }
        // Returning here keeps the tab widget itself out of the chain; its tab bar stands for it.
        return;
    }
    if (auto* scroll = qobject_cast<QScrollArea*>(widget); scroll && scroll->widget()) {
        // The area joins only if it takes Tab itself; its contents are walked either way.
        if ((scroll->focusPolicy() & Qt::TabFocus) != 0) {
            chain.append(scroll);
        }
        collect(scroll->widget(), chain);
        return;
    }
    // A control comes before whatever its own layout holds.
    if ((widget->focusPolicy() & Qt::TabFocus) != 0) {
        chain.append(widget);
    }
    if (QLayout* layout = widget->layout()) {
        collect(layout, chain);
    }
}

} // namespace

void follow_layout(QWidget* window) {
    QList<QWidget*> chain;
    if (QLayout* layout = window->layout()) {
        collect(layout, chain);
    }
    // Controls A, B, C are linked as A to B, then B to C. With fewer than two there is nothing to
    // link.
    for (qsizetype i = 1; i < chain.size(); ++i) {
        QWidget::setTabOrder(chain.at(i - 1), chain.at(i));
    }
}

void label_field(QLabel* label, QWidget* field) {
    label->setBuddy(field);
    // A name already set is kept, and a field that is itself a label keeps its own text as its
    // name.
    if (field->accessibleName().isEmpty() && qobject_cast<QLabel*>(field) == nullptr) {
        field->setAccessibleName(label->text());
    }
}

void label_fields(QWidget* window, std::initializer_list<std::pair<int, QWidget*>> labels) {
    for (const auto& [id, field] : labels) {
        // An id without a label in the window is skipped silently.
        if (auto* label = window->findChild<QLabel*>(QString::number(id))) {
            label_field(label, field);
        }
    }
}

void return_on_close(QDialog* dialog) {
    // Call this before the dialog takes the focus, since the control to return to is read now.
    // With no focus, or focus already inside the dialog, nothing is connected.
    QPointer<QWidget> before = QApplication::focusWidget();
    if (before == nullptr || before->window() == dialog) {
        return;
    }
    // The window itself comes forward by the window manager, as the
    // dialog's parent; in it, the focus is where the user left it.
    QObject::connect(dialog, &QDialog::finished, before, [before] {
        // The control may have been deleted or hidden while the dialog was open.
        if (before != nullptr && before->isVisible()) {
            before->setFocus(Qt::OtherFocusReason);
        }
    });
}

} // namespace focus_order
