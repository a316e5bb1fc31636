// What the two profile dialogs share: the rows in a scroll area, the soft
// keys "修改" and "取消", and reading a shown value back. A subclass fills
// the rows and sends what the user changed on "修改".
#pragma once

#include "dialogs/profile_form.h"

#include <QDialog>

class SoftKeyBar;

class ProfileDialog : public QDialog {
    Q_OBJECT
public:
    enum Command { kModify = 32887, kCancel = 2 };

    void command(int id);
    QString value(int control) const;

public slots:
    // Enter modifies, as the soft key does.
    void accept() override { command(kModify); }

protected:
    ProfileDialog(int dialog_id, int menu_bar_id, const QString& title, QWidget* parent);
    // Sends what changed; the dialog closes afterwards.
    virtual void modify() = 0;
    ProfileForm& form() { return form_; }
    void showEvent(QShowEvent* event) override;

private:
    QWidget* page_;
    ProfileForm form_;
};
