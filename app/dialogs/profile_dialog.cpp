#include "dialogs/profile_dialog.h"

#include "widgets/focus_order.h"
#include "widgets/screen_room.h"
#include "widgets/soft_key_bar.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

ProfileDialog::ProfileDialog(int dialog_id, int menu_bar_id, const QString& title, QWidget* parent)
    : QDialog(parent), page_(new QWidget()), form_(page_) {
    setObjectName(QString::number(dialog_id));
    ScreenRoom::keep(this); // never larger than a small screen
    setWindowTitle(title);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setAccessibleName(title); // the rows' labels are read inside it
    scroll->setWidget(page_);         // the rows scroll when the window is short
    auto* bar = new SoftKeyBar(menu_bar_id, this);
    bar->set_left(kModify, tr("修改"));
    bar->set_right(kCancel, tr("取消"));
    connect(bar, &SoftKeyBar::command, this, &ProfileDialog::command);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll, 1);
    layout->addWidget(bar);
    resize(360, 480);
}

void ProfileDialog::showEvent(QShowEvent* event) {
    focus_order::follow_layout(this); // the rows are the subclass's, made after this one
    QDialog::showEvent(event);
}

void ProfileDialog::command(int id) {
    if (id == kModify) {
        modify();
        // modify() reads the editors first, then done() closes; accept() would lead back into this
        // command.
        done(QDialog::Accepted);
    } else if (id == kCancel) {
        done(QDialog::Rejected);
    }
}

QString ProfileDialog::value(int control) const {
    // Finds labels only, so the id of an editor gives an empty string.
    const auto* label = findChild<QLabel*>(QString::number(control));
    return label != nullptr ? label->text() : QString();
}
