// Advanced settings: the mapping from a mobile number to its nine-digit
// service number, entered by hand so that the login skips the HTTPS
// sign-in. Saving a new number also creates its user folder.
#pragma once

#include "settings/app_paths.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;

class CLoginOptionDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 183;
    enum Control {
        kExplanation = 1098,
        kMobileLabel = 1093,
        kMobile = 1096,
        kNumberLabel = 1094,
        kNumber = 1097,
        kStatus = 1095,
    };
    enum Command { kBar = 184, kSave = 32887, kCancel = 2 };

    explicit CLoginOptionDlg(const AppPaths& paths, QWidget* parent = nullptr);

    // Read by the login window afterwards.
    bool changed() const { return changed_; }
    QString saved_mobile_number() const { return saved_mobile_; }

private:
    void load_mapping();
    void save();

    AppPaths paths_;
    QComboBox* mobile_;
    QLineEdit* number_;
    QLabel* status_;
    QString saved_mobile_;
    bool changed_ = false;
};
