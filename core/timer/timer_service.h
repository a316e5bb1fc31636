// The core's timer thread and its process-wide table. Periods are counted in
// ticks of about 10 ms. The thread sleeps until the next timer is due (or a
// timer is added) and then counts the ticks that passed, so an idle core
// does not wake a hundred times a second. Time spent inside handlers is not
// counted, as with a thread that ticks after each 10 ms sleep.
#pragma once

#include "timer/timer_table.h"

#include <cstdint>

namespace pellio {

// Starts the timer thread and waits up to 2,000 ms for it to be ready.
bool timer_start_thread();
// Stops and joins the thread (pl_terminate); the table keeps its timers.
void timer_stop_thread();

// Due `period` ticks from now (the coarse clock below), whatever the thread
// was doing before. False when the key is taken or the table is full.
bool timer_add(TimerKey key, int period, TimerHandler handler, void* user_data);
void timer_remove(TimerKey key);
void timer_clear_all();
// Ticks since the timer thread started: the core's coarse clock.
int64_t timer_ticks();

// Let a handler release the table lock around long work and take it back.
void timer_table_leave();
void timer_table_enter();

// Tests: with the manual clock no thread runs and time moves only through
// timer_run_ticks. Chosen before timer_start_thread.
void timer_use_manual_clock(bool manual);
void timer_run_ticks(int64_t count);

} // namespace pellio
