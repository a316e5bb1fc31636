// Keeps a chat page's input as its conversation's draft: the input shows
// the draft of the page's send mode when the page opens and when the mode
// changes, and every change of the input is kept (a send empties the
// input, and with it the draft).
#pragma once

#include "settings/drafts.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>

class QPlainTextEdit;

class DraftKeeper : public QObject {
    Q_OBJECT
public:
    // `drafts` may be null (no user folder): then nothing is kept.
    // `sms_mode` tells the page's send mode when asked.
    DraftKeeper(std::shared_ptr<client::Drafts> drafts, int32_t conversation, QPlainTextEdit* input,
                std::function<bool()> sms_mode);

    // The page's send mode may have changed: the input shows that mode's draft.
    void mode_changed();

private:
    client::DraftMode mode() const;
    void show_draft();
    void keep();

    std::shared_ptr<client::Drafts> drafts_;
    int32_t conversation_;
    QPlainTextEdit* input_;
    std::function<bool()> sms_mode_;
    client::DraftMode shown_mode_;
    bool showing_ = false;
};
