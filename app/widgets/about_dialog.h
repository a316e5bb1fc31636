// The about box: the product and its version, with one soft key to close it.
#pragma once

#include <QDialog>

class QLabel;
class SoftKeyBar;

class CAbout : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 171;
    static constexpr int kTextId = 1082;
    static constexpr int kMenuBarId = 172;
    static constexpr int kOkCommand = 1;

    explicit CAbout(QWidget* parent = nullptr);

    // The text the label shows: title, version, then where it comes from.
    static QString about_text();

private:
    QLabel* text_;
    SoftKeyBar* keys_;
};
