/*
 * Builds a dialog with one row for each entry of the shortcuts table, above a bar whose single
 * command closes it. show_under() creates the box on the heap, arranges its deletion and the
 * return of focus, and opens it without blocking the caller.
 */
#include "widgets/shortcut_help.h"

#include "widgets/focus_order.h"
#include "widgets/shortcuts.h"
#include "widgets/soft_key_bar.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

ShortcutHelp::ShortcutHelp(QWidget* parent) : QDialog(parent), list_(new QTreeWidget(this)) {
    setObjectName(QString::number(kDialogId));
    setWindowTitle(tr("快捷键"));
    list_->setObjectName(QString::number(kList));
    list_->setAccessibleName(tr("快捷键列表"));
    list_->setRootIsDecorated(false);
    list_->setColumnCount(2);
    list_->setHeaderLabels({tr("按键"), tr("功能")});
    for (const shortcuts::Entry& entry : shortcuts::entries()) {
        // Giving list_ as the parent appends the row and hands it over to the list.
        auto* row =
            new QTreeWidgetItem(list_, {shortcuts::keys_text(entry), shortcuts::what_text(entry)});
        row->setData(0, Qt::AccessibleTextRole,
                     tr("%1: %2").arg(shortcuts::keys_text(entry), shortcuts::what_text(entry)));
    }
    list_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    list_->setCurrentItem(list_->topLevelItem(0));
    auto* bar = new SoftKeyBar(kMenuBar, this);
    bar->set_left(kClose, tr("关闭"));
    // The bar has just this one command, so its id is not looked at.
    connect(bar, &SoftKeyBar::command, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_, 1);
    layout->addWidget(bar);
    focus_order::follow_layout(this);
    list_->setFocus();
    resize(420, 400);
}

void ShortcutHelp::show_under(QWidget* parent) {
    auto* help = new ShortcutHelp(parent);
    // Without this, each closed box would stay around until its parent goes.
    help->setAttribute(Qt::WA_DeleteOnClose);
    focus_order::return_on_close(help);
    help->open();
}
