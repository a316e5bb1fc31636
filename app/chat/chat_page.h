// One conversation of the chat window: a status line, what was said (every
// line of it is in the history already; the page keeps the newest few
// hundred, drawn as a transcript) and the input. A conversation is
// with a contact, a group chat, a stranger, or the user's own handset.
// Sends go through the session, which stores the line and follows it to
// its result.
// Lines that come while the page is out of sight are marked by a divider
// above the first of them; the page opens there, and the divider goes when
// the page is left or the user sends. While the user reads further up, new
// lines do not pull the view down: a button counts them.
#pragma once

#include "chat/transcript.h"

#include <QWidget>

#include <cstdint>
#include <memory>

namespace client {
class Session;
}
class DraftKeeper;
class ElidedLabel;
class NewestFollower;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTextDocument;
class TranscriptDisplay;

class CPlMsgDlgPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDialogId = 180;
    enum Control { kStatus = 1051, kDisplay = 1013, kInput = 1019 };
    enum class Kind { Contact, Group, Stranger, Self };

    CPlMsgDlgPage(client::Session& session, int32_t id, bool group, bool self,
                  QWidget* parent = nullptr);

    int32_t id() const { return id_; }
    bool group() const { return kind_ == Kind::Group; }
    Kind kind() const { return kind_; }
    QString name() const { return name_; }
    bool sms_mode() const { return sms_mode_; }
    bool unread() const { return unread_; }
    void set_unread(bool unread) { unread_ = unread; }
    QString status_text() const;
    // A passing note below the status line (a nudge); empty when none.
    QString note_text() const;
    // What was said, as plain text.
    QString display_text() const;
    TranscriptDisplay* display() const { return display_; }
    // What the display shows (once the page has been shown: it is drawn
    // before, without being laid out).
    const QTextDocument& transcript_document() const { return *document_; }
    QPlainTextEdit* input() const { return input_; }

    // An entry of the conversation, below the ones before it.
    void append(const ChatEntry& entry);
    int entries() const { return transcript_->entries(); }
    // The name and the status line, from the contact model.
    void refresh();
    void set_connected(bool connected);
    // Chat mode <-> SMS mode (not for the own handset).
    void switch_send_mode();
    // Sends the input, shows the line and empties the input; nothing when empty.
    void send();
    // Nudges the contact; a refusal (too soon, or offline) is said in the note.
    void nudge();
    // The contact nudged the user: said in the note.
    void nudged();
    void scroll_to_end();
    // Scrolled to the divider, when one stands; else to the end.
    void scroll_to_first_unread();
    // The count of the lines that came below the view (hidden: none).
    QPushButton* newest_button() const;

signals:
    void name_changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    client::Session& session_;
    int32_t id_;
    Kind kind_;
    QString name_;
    bool sms_mode_ = false;
    bool unread_ = false;
    bool connected_ = true;
    ElidedLabel* status_;
    QLabel* note_;
    TranscriptDisplay* display_;
    QTextDocument* document_;
    std::unique_ptr<Transcript> transcript_;
    NewestFollower* follower_;
    bool divider_seen_ = false;
    QPlainTextEdit* input_;
    DraftKeeper* draft_; // what is typed outlives the page
};
