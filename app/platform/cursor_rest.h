// The text cursor stops blinking once nobody has touched the keyboard or
// the mouse for a while, and blinks again at the next input. A blinking
// cursor wakes the program twice a second for ever, in a window the user
// may have left open all day.
#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

class CursorRest : public QObject {
public:
    // Watches every input of the application (one per application).
    explicit CursorRest(std::chrono::milliseconds after = std::chrono::seconds(10),
                        QObject* parent = nullptr);
    ~CursorRest() override; // blinking again, as it was

    bool resting() const { return resting_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rest();
    void wake();

    QTimer idle_;
    int flash_ms_ = 0; // the blink the application had before resting
    bool resting_ = false;
};
