#pragma once
// The desktop ends a session (and a user stops a terminal run) with a signal: it closes the hub
// like any other close, so the settings are saved and every library is cleaned up.
// Owner thread: the thread that calls blockTerminationSignals first (main, before any other
// thread starts, so that every thread inherits the blocked mask).
#include "kvo/window_handle.h"

#include <pthread.h>

namespace kvo::app {

class TerminationSignals {
public:
    // Blocks SIGTERM, SIGINT and SIGHUP in the calling thread and in the threads it starts.
    static void blockTerminationSignals();
    // From now on the first such signal posts WM_CLOSE to window.
    explicit TerminationSignals(KvoHWnd window);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    pthread_t thread_{};
    bool running_ = false;
};

} // namespace kvo::app
