// The user's own profile and score, with the nickname and mood to change.
// Only what changed is sent; the header follows when the service agrees.
// An unknown score is asked for once and shown when it comes (timer 50).
#pragma once

#include "dialogs/profile_dialog.h"

#include <QTimer>

namespace client {
class Session;
}

class QLineEdit;
class QPlainTextEdit;

class CMyselfInfoDlg : public ProfileDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 185;
    static constexpr int kMenuBar = 186;
    static constexpr int kScoreTimer = 50;
    enum Control {
        kNickname = 1121,
        kImpresa = 1122,
        kServiceNumber = 1100,
        kMobile = 1124,
        kScore = 1104,
    };

    explicit CMyselfInfoDlg(client::Session& session, QWidget* parent = nullptr);

private:
    void modify() override;
    bool show_score();

    client::Session& session_;

    QLineEdit* nickname_;
    QPlainTextEdit* impresa_;
    QString opening_nickname_;
    QString opening_impresa_;
    QTimer score_timer_{this};
};
