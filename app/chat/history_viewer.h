// The stored history of one conversation, ten lines a page, and a search
// for the lines that contain a text, newest first, the text marked in them.
// Every read goes to the store's worker; answers come back here, and an
// answer overtaken by a later request is dropped.
#pragma once

#include "platform/gui_mailbox.h"

#include <QDialog>
#include <QTimer>

#include <cstdint>

namespace client {
class HistoryStore;
}
class ElidedLabel;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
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

    CPlMsgLogDlg(client::HistoryStore& store, int32_t id, const QString& name,
                 QWidget* parent = nullptr);

    void command(int id);
    // Lines containing `text` (empty: back to the pages).
    void search(const QString& text);

    unsigned first_row() const { return first_row_; }
    unsigned total() const { return total_; }
    QString page_label() const;
    QString text() const;
    QLineEdit* search_field() const { return search_; }
    // The marked places of a search, as (start, length) in the text.
    int marks() const;
    // True once the answer to the last request is shown.
    bool settled() const { return asked_ > 0 && answered_ == asked_; }

private:
    void refresh();
    void show_page(unsigned total, const QString& text, int rows);
    void show_found(const QString& text, const std::vector<std::pair<int, int>>& marks, int count);
    void delete_all();

    client::HistoryStore& store_;
    int32_t id_;
    ElidedLabel* title_; // a long name is cut, never the words around it
    QPlainTextEdit* text_;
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
