// The handset's menu bar as a desktop widget: the left soft key is a button,
// the right one opens a menu. Every command carries its numeric id in
// QAction::data(), so a window dispatches commands by the same numbers as
// its menu resources.
#pragma once

#include <QWidget>

class QMenu;
class QPushButton;
class QAction;

class SoftKeyBar : public QWidget {
    Q_OBJECT
public:
    // `id` becomes the bar's objectName (its menu-bar resource number).
    explicit SoftKeyBar(int id, QWidget* parent = nullptr);

    // The left key: one command. Each key has one action, relabelled by a
    // later call, so a click is always exactly one command.
    QAction* set_left(int command, const QString& text);
    // The right key as one command instead of a menu.
    QAction* set_right(int command, const QString& text);
    // The right key opens this menu; entries are added with add_right.
    void set_right_title(const QString& text);
    QAction* add_right(int command, const QString& text);
    // A popup of the right key's menu; its commands reach `command` too.
    QMenu* add_right_popup(const QString& text);
    // A command entry of any menu: its id as data and as objectName.
    static QAction* add_command(QMenu* menu, int command, const QString& text);

    QPushButton* left_button() const { return left_; }
    QPushButton* right_button() const { return right_; }
    QMenu* right_menu() const { return menu_; }

signals:
    // A command of either key, by its id.
    void command(int id);

private:
    QAction* set_key(QPushButton* key, QAction* action, int command, const QString& text);

    QPushButton* left_;
    QPushButton* right_;
    QMenu* menu_;
    QAction* left_action_;
    QAction* right_action_;
};
