// The user's own profile and score, with the nickname and mood to change.
// Only what changed is sent; the header follows when the service agrees.
// An unknown score is asked for once and shown when it comes (timer 50).
#pragma once

#include <QDialog>
#include <QTimer>

#include <memory>

class ProfileForm;
class QLineEdit;
class QPlainTextEdit;
class SoftKeyBar;

class CMyselfInfoDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 185;
    static constexpr int kMenuBar = 186;
    static constexpr int kScoreTimer = 50;
    enum Command { kModify = 32887, kCancel = 2 };
    enum Control {
        kNickname = 1121,
        kImpresa = 1122,
        kServiceNumber = 1100,
        kMobile = 1124,
        kScore = 1104,
    };

    explicit CMyselfInfoDlg(QWidget* parent = nullptr);
    ~CMyselfInfoDlg() override;

    void command(int id);
    QString value(int control) const;

public slots:
    void accept() override { command(kModify); }

private:
    bool show_score();

    std::unique_ptr<ProfileForm> form_;
    QLineEdit* nickname_;
    QPlainTextEdit* impresa_;
    SoftKeyBar* bar_;
    QString opening_nickname_;
    QString opening_impresa_;
    QTimer score_timer_{this};
};
