// The help box of the keyboard shortcuts: every key of the client and what
// it does, one row each (a screen reader reads a row as one line).
#pragma once

#include <QDialog>

class QTreeWidget;

class ShortcutHelp : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 190;
    enum Control { kList = 1190 };
    enum Command { kClose = 1 };
    static constexpr int kMenuBar = 191;

    explicit ShortcutHelp(QWidget* parent = nullptr);
    QTreeWidget* list() const { return list_; }

    // Opens one under `parent` (no loop of its own); focus returns where it was.
    static void show_under(QWidget* parent);

private:
    QTreeWidget* list_;
};
