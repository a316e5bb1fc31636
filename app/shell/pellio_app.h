// The program's lifecycle: the core is started once, here; the main window
// runs modally; at the end the user is logged out and the core stopped.
#pragma once

#include <QString>

#include <functional>

class QWidget;

class CLibPellioApp {
public:
    // How the core starts and stops; the defaults are the client layer's
    // (tests hand in their own).
    struct Core {
        std::function<int()> start;
        std::function<void()> log_out;
        std::function<void()> stop;
    };
    static Core real_core();

    explicit CLibPellioApp(Core core = real_core());

    // Starts the core; on failure shows the start-failure box and returns false.
    bool start(QWidget* parent = nullptr);
    // Logs out and stops the core (the end of a normal run).
    void exit();
    // Stops the core without a logout (no login, or the user is gone already).
    void stop();

    static QString start_failure_text();

private:
    Core core_;
};
