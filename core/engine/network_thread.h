// The network thread: writes queued requests, waits up to 3 s for incoming
// text (or until woken), cuts it into messages and routes them.
#pragma once

// Starts the thread and waits up to 2,000 ms for it to run.
bool network_thread_start();
// Asks the thread to stop, wakes it and waits until it has ended.
void network_thread_stop();
