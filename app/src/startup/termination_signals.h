#pragma once
// The desktop ends a session (and a user stops a terminal run) with a signal: every event loop
// returns, boxes included, and the program then closes the hub as after any other close, so the
// settings are saved and every library is cleaned up.
// Owner thread: the thread that calls blockTerminationSignals first (main, before any other
// thread starts, so that every thread inherits the blocked mask).
#include <pthread.h>

namespace kvo::app {

class TerminationSignals {
public:
    // Blocks SIGTERM, SIGINT and SIGHUP in the calling thread and in the threads it starts.
    static void blockTerminationSignals();
    // From now on such a signal ends the program (kvo/program_end.h): the loop that main runs
    // returns, and main cleans up after it.
    TerminationSignals();
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    pthread_t thread_{};
    bool running_ = false;
};

} // namespace kvo::app
