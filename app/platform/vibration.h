// Vibration on the desktop: the window asks for the user's attention (the
// task bar flashes) for the vibration time.
#pragma once

class QWidget;

// Nothing for 0 ms: the handset switches its vibrator on and off at once.
void vibrate(QWidget* window, int milliseconds);
