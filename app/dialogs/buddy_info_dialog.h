// A contact's profile, with the two things the user may change about the
// contact: the name shown for it and its buddy list. Only what the user
// changed is sent; the outcome arrives later as events. An open dialog is
// refreshed when its contact's profile comes in.
#pragma once

#include "dialogs/profile_dialog.h"

#include <cstdint>

namespace client {
class Session;
}

class QComboBox;
class QLineEdit;

class CBuddyInfoDlg : public ProfileDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 167;
    static constexpr int kMenuBar = 169;
    enum Control {
        kDisplayName = 1056,
        kList = 1065,
        kServiceNumber = 1059,
        kMobile = 32867,
        kNickname = 1060,
        kImpresa = 1069,
        kName = 1061,
    };

    CBuddyInfoDlg(client::Session& session, int32_t id, QWidget* parent = nullptr);

    int32_t id() const { return id_; }
    // Loads every value again (what was typed into the name goes).
    void refresh();

private:
    void modify() override;

    client::Session& session_;
    int32_t id_;
    QLineEdit* display_name_;
    QComboBox* list_;
    QString local_name_;
    int loaded_list_index_ = -1; // the list shown as the contact's when loaded
};
