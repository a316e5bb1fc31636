// A transcript display kept at its newest entry while the user reads there.
// Scrolled up, the user reads on undisturbed: a small button over the bottom
// of the display counts the entries that came since and, clicked, goes to
// the newest. Back at the bottom (by the button or by scrolling), the count
// is gone and new entries come into view again.
#pragma once

#include <QObject>

class QPushButton;
class QTextEdit;

class NewestFollower : public QObject {
    Q_OBJECT
public:
    explicit NewestFollower(QTextEdit& display);

    // An entry came at the end of the display's document.
    void entry_added();
    void jump_to_newest();
    // Shows `y` of the document at the top, held there while the document
    // is laid out further, until the user scrolls.
    void hold_at(int y);
    bool following() const { return following_; }
    QPushButton* button() const { return button_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scrolled();
    // Following or not, from where the view is.
    void settle();
    // Our own scrolling, not the user's.
    void move_to(int y);
    bool at_end() const;
    void place_button();

    QTextEdit& display_;
    QPushButton* button_;
    bool following_ = true;
    int unseen_ = 0;
    int held_ = -1; // where hold_at holds the view (-1: nowhere)
    bool moving_ = false;
};
