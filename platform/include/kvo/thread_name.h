#pragma once
// How a long-lived thread of the program presents itself to the system: its name, and how
// eagerly it is to be run when woken.
#include "kvo/export.h"

namespace kvo {

// Names the calling thread (at most 15 characters are kept), so that per-thread counters in
// /proc and the debuggers say which of the program's threads did the work.
KVO_EXPORT void nameThisThread(const char* name);

// For a worker that another thread hands work to and that does not need to run the very moment
// it is woken: its wake-ups then do not preempt the thread that woke it, which goes on to its own
// wait first, so one hand-over costs one switch instead of two.
KVO_EXPORT void yieldOnWake();

} // namespace kvo
