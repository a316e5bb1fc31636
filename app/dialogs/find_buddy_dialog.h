// Adding a contact by service number (9 digits) or mobile number (11
// digits), into a buddy list, with the name to show for it and the name the
// other side sees with the request. The result comes later as an event.
#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class SoftKeyBar;

namespace client {
class Session;
}

class CFindBuddyDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 165;
    static constexpr int kMenuBar = 166;
    enum Control {
        kMobileMode = 1044,
        kServiceMode = 1043,
        kNumber = 1045,
        kPicture = 1049,
        kStatus = 1081,
        kRequestNameLabel = 1050,
        kRequestName = 1048,
        kListLabel = 1079,
        kList = 1080,
        kNameLabel = 1053,
        kName = 1052,
    };
    enum Command { kAdd = 32824, kUseMobile = 32848, kUseServiceNumber = 32849, kCancel = 32859 };

    explicit CFindBuddyDlg(client::Session& session, QWidget* parent = nullptr);

    void command(int id);
    QString status_text() const;

public slots:
    // Enter adds, as the soft key does.
    void accept() override { command(kAdd); }

private:
    client::Session& session_;
    QRadioButton* mobile_mode_;
    QRadioButton* service_mode_;
    QLineEdit* number_;
    QLabel* status_;
    QLineEdit* request_name_;
    QComboBox* list_;
    QLineEdit* name_;
    SoftKeyBar* bar_;
};
