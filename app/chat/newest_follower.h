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
    // Shows `y` of the document at the top (or as near as the end allows).
    void move_to(int y);
    QPushButton* button() const { return button_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Following or not, from where the view is.
    void settle();
    bool at_end() const;
    void place_button();

    QTextEdit& display_;
    QPushButton* button_;
    bool following_ = true;
    int unseen_ = 0;
};
