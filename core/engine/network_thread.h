// The network thread: writes queued requests, waits for incoming text (or
// until woken, or until house-keeping is due), cuts it into messages and
// routes them. With nothing to do it sleeps.
#pragma once

namespace pellio {

// Starts the thread and waits up to 2,000 ms for it to run.
bool network_thread_start();
// Asks the thread to stop, wakes it and waits until it has ended.
void network_thread_stop();

// Upper layers hand in work to run after every pass: house-keeping without
// a thread or a timer of its own. At most 8; false when full. Hooks run
// without any lock of the engine held.
using NetworkPassHook = void (*)();
bool network_thread_add_pass_hook(NetworkPassHook hook);
// How long the thread may sleep before a pass hook has work again (ms, -1
// for as long as nothing happens); asked after every pass. One, set once.
using NetworkIdleLimit = int (*)();
void network_thread_set_idle_limit(NetworkIdleLimit limit);
// Whether the application has room for more arriving messages. While it
// has none nothing more is routed or read: what came waits in the
// connection, unanswered and unread (TCP slows the sender down), until
// room comes back and the upper layer wakes the thread. One, set once.
using NetworkIntakeRoom = bool (*)();
void network_thread_set_intake_room(NetworkIntakeRoom room);
// The wait of the current pass (the socket layer's receive wait uses it).
int network_pass_wait_ms();

} // namespace pellio
