// The stored history of one conversation, ten lines a page (opening on the
// newest), drawn as a transcript, and a search for the lines that contain a
// text, newest first, the text marked in them.
// Every read goes to the store's worker; answers come back here, and an
// answer overtaken by a later request is dropped.
#pragma once

#include "chat/transcript.h"
#include "chat/transcript_display.h"
#include "platform/gui_mailbox.h"

#include <QDialog>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace client {
class HistoryStore;
}
class ElidedLabel;
class QLabel;
class QLineEdit;
class QTextEdit;
class SoftKeyBar;

class CPlMsgLogDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 182;
    enum Control {
        kTitle = 1087,
        kText = 1086,
        kFirst = 1088,
        kPrevious = 1091,
        kNext = 1089,
        kLast = 1090,
        kPageLabel = 1092,
        kSearch = 1093,
    };
    enum Command { kBack = 1, kDeleteAll = 32885, kMenuBar = 175 };
    static constexpr int kStartTimer = 35;

    // `own_name`: the user's, for lines stored without saying whose they are.
    CPlMsgLogDlg(client::HistoryStore& store, int32_t id, const QString& name,
                 QWidget* parent = nullptr, const QString& own_name = QString());

    void command(int id);
    // Lines containing `text` (empty: back to the pages).
    void search(const QString& text);

    unsigned first_row() const { return first_row_; }
    unsigned total() const { return total_; }
    QString page_label() const;
    // What is shown, as plain text.
    QString text() const;
    QTextEdit* display() const { return text_; }
    QLineEdit* search_field() const { return search_; }
    // The marked places of a search.
    int marks() const;
    // The text of each marked place, as the document holds it.
    QStringList marked_texts() const;
    // True once the answer to the last request is shown.
    bool settled() const { return asked_ > 0 && answered_ == asked_; }

private:
    // `newest`: the page of the newest lines, whatever the first row was.
    void refresh(bool newest = false);
    void show_page(unsigned first, unsigned total, const std::vector<MsgLogRow>& rows);
    void show_found(const QString& wanted, const std::vector<MsgLogRow>& rows);
    void delete_all();
    // The transcript and the search marks drawn in the display's palette.
    void follow_palette();

    client::HistoryStore& store_;
    int32_t id_;
    QString own_name_;
    ElidedLabel* title_; // a long name is cut, never the words around it
    TranscriptDisplay* text_;
    std::unique_ptr<Transcript> transcript_;
    QLabel* page_label_;
    QLineEdit* search_;
    SoftKeyBar* bar_;
    QTimer start_{this};
    unsigned first_row_ = 1;
    unsigned shown_ = 0;
    unsigned total_ = 0;
    uint64_t asked_ = 0;
    uint64_t answered_ = 0;
    GuiMailbox mailbox_{this};
};
