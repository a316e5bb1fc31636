#include "chat/newest_follower.h"

#include <QEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>

namespace {

// How near the end still counts as at the end (a part of a line).
constexpr int kSlack = 4;
constexpr int kButtonMargin = 8;

} // namespace

NewestFollower::NewestFollower(QTextEdit& display)
    : QObject(&display), display_(display), button_(new QPushButton(&display)) {
    button_->setObjectName(QStringLiteral("newest"));
    button_->setCursor(Qt::PointingHandCursor);
    button_->setFocusPolicy(Qt::NoFocus); // the display's End key does the same
    button_->hide();
    connect(button_, &QPushButton::clicked, this, &NewestFollower::jump_to_newest);
    QScrollBar* bar = display_.verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &NewestFollower::settle);
    // The document laid out further (it grows, or is laid out late): still
    // at the end when following.
    connect(bar, &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (following_) {
            move_to(maximum);
        }
    });
    display_.installEventFilter(this);
}

void NewestFollower::entry_added() {
    if (following_ || at_end()) {
        jump_to_newest();
        return;
    }
    ++unseen_;
    button_->setText(tr("%n 条新消息", nullptr, unseen_));
    button_->adjustSize();
    place_button();
    button_->show();
    button_->raise();
}

void NewestFollower::jump_to_newest() {
    move_to(display_.verticalScrollBar()->maximum());
}

void NewestFollower::move_to(int y) {
    display_.verticalScrollBar()->setValue(y);
    settle(); // unmoved, nothing was emitted
}

bool NewestFollower::at_end() const {
    const QScrollBar* bar = display_.verticalScrollBar();
    return bar->value() >= bar->maximum() - kSlack;
}

void NewestFollower::settle() {
    following_ = at_end();
    if (following_ && unseen_ > 0) {
        unseen_ = 0;
        button_->hide();
    }
}

bool NewestFollower::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &display_ && event->type() == QEvent::Resize && button_->isVisible()) {
        place_button();
    }
    return false;
}

void NewestFollower::place_button() {
    const QRect room = display_.viewport()->geometry();
    button_->move(room.center().x() - button_->width() / 2,
                  room.bottom() - button_->height() - kButtonMargin);
}
