/*
 * Turns button clicks and menu choices into one command(int) signal. A click goes through the
 * key's action and a menu choice through menu_, and both read the id from the action's data when
 * it fires, so relabelling a key needs no new connection. The keys stay hidden until they are
 * given a text.
 */
#include "widgets/soft_key_bar.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>

SoftKeyBar::SoftKeyBar(int id, QWidget* parent)
    : QWidget(parent), left_(new QPushButton(this)), right_(new QPushButton(this)),
      menu_(new QMenu(this)), left_action_(new QAction(this)), right_action_(new QAction(this)) {
    setObjectName(QString::number(id));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->addWidget(left_);
    layout->addStretch();
    layout->addWidget(right_);
    left_->hide();
    right_->hide();
    right_->setMenu(menu_);
    connect(menu_, &QMenu::triggered, this,
            [this](QAction* action) { emit command(action->data().toInt()); });
    for (auto [key, action] : {std::pair{left_, left_action_}, std::pair{right_, right_action_}}) {
        connect(key, &QPushButton::clicked, action, [key, action] {
            // A key with a menu opens it on a click; its own action, perhaps still labelled by an
            // earlier set_right(), must not fire as well.
            if (key->menu() == nullptr) {
                action->trigger();
            }
        });
        // Triggering the action directly emits the same command as a click on its key.
        connect(action, &QAction::triggered, this,
                [this, action] { emit command(action->data().toInt()); });
    }
}

QAction* SoftKeyBar::set_key(QPushButton* key, QAction* action, int command_id,
                             const QString& text) {
    action->setText(text);
    action->setData(command_id);
    key->setText(text);
    key->setObjectName(QString::number(command_id));
    key->show();
    return action;
}

QAction* SoftKeyBar::set_left(int command_id, const QString& text) {
    return set_key(left_, left_action_, command_id, text);
}

QAction* SoftKeyBar::set_right(int command_id, const QString& text) {
    // With the menu off, clicks reach the action. menu_ keeps its entries, and set_right_title()
    // puts it back.
    right_->setMenu(nullptr);
    return set_key(right_, right_action_, command_id, text);
}

void SoftKeyBar::set_right_title(const QString& text) {
    right_->setMenu(menu_);
    right_->setText(text);
    right_->show();
}

QAction* SoftKeyBar::add_right(int command_id, const QString& text) {
    return add_command(menu_, command_id, text);
}

QMenu* SoftKeyBar::add_right_popup(const QString& text) {
    return menu_->addMenu(text); // a child menu: its triggers climb to menu_
}

// Nothing is connected here: the command reaches a bar only if `menu` is its right menu or a popup
// below it.
QAction* SoftKeyBar::add_command(QMenu* menu, int command_id, const QString& text) {
    QAction* action = menu->addAction(text);
    action->setData(command_id);
    action->setObjectName(QString::number(command_id));
    return action;
}
