// The core's life in a program: it is process-wide, started once before
// the first session and stopped after the last. Front ends start and stop
// it through here, never by themselves.
#pragma once

namespace client::core_life {

// Starts the core's threads; false when it cannot start.
bool start();
// Logs the user out of the core, whatever session was using it.
void log_out();
// Stops the core; safe when it never started.
void stop();

// Starts the core for a scope and stops it at the end.
class Running {
public:
    Running() : started_(start()) {}
    ~Running() { stop(); }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    bool started() const { return started_; }

private:
    bool started_;
};

} // namespace client::core_life
