// A contact's profile, with the two things the user may change about the
// contact: the name shown for it and its buddy list. Only what the user
// changed is sent; the outcome arrives later as events. An open dialog is
// refreshed when its contact's profile comes in.
#pragma once

#include <QDialog>

#include <cstdint>
#include <memory>

class ProfileForm;
class QComboBox;
class QLineEdit;
class SoftKeyBar;

class CBuddyInfoDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 167;
    static constexpr int kMenuBar = 169;
    enum Command { kModify = 32887, kCancel = 2 };
    enum Control {
        kDisplayName = 1056,
        kList = 1065,
        kServiceNumber = 1059,
        kMobile = 32867,
        kNickname = 1060,
        kImpresa = 1069,
        kName = 1061,
    };

    CBuddyInfoDlg(int32_t id, QWidget* parent = nullptr);
    ~CBuddyInfoDlg() override;

    int32_t id() const { return id_; }
    // Loads every value again (what was typed into the name goes).
    void refresh();
    void command(int id);
    QString value(int control) const;

public slots:
    void accept() override { command(kModify); }

private:
    int32_t id_;
    std::unique_ptr<ProfileForm> form_;
    QLineEdit* display_name_;
    QComboBox* list_;
    SoftKeyBar* bar_;
    QString local_name_;
    int loaded_list_index_ = -1; // the list shown as the contact's when loaded
};
