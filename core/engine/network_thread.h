// The network thread: writes queued requests, waits up to 3 s for incoming
// text (or until woken), cuts it into messages and routes them.
#pragma once

namespace pellio {

// Starts the thread and waits up to 2,000 ms for it to run.
bool network_thread_start();
// Asks the thread to stop, wakes it and waits until it has ended.
void network_thread_stop();

// Upper layers hand in work to run after every pass (at least every 3 s):
// house-keeping without a thread or a timer of its own. At most 8; false
// when full. Hooks run without any lock of the engine held.
using NetworkPassHook = void (*)();
bool network_thread_add_pass_hook(NetworkPassHook hook);

} // namespace pellio
