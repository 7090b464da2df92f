#include "startup/termination_signals.h"

#include "kvo/debug.h"
#include "kvo/program_end.h"

#include <csignal>

namespace kvo::app {
namespace {

// Wakes the waiting thread when the program ends by itself.
constexpr int kStopSignal = SIGUSR2;
// From the signal, the longest the program may take to end.
constexpr int kSignalEndBoundMs = 2000;

sigset_t waitedSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, kStopSignal);
    return set;
}

void* waitForSignal(void*)
{
    const sigset_t set = waitedSignals();
    int signal = 0;
    while (sigwait(&set, &signal) == 0) {
        if (signal == kStopSignal)
            break;
        debugOutput("kavuno: signal %d, ending\n", signal);
        // Not a close through the hub's messages: that would run the clean-up inside whatever
        // box's loop is open, under code that goes on using what was cleaned up once it returns.
        endProgram();
        // Ended at once means within this bound, whatever a library is doing meanwhile.
        endProcessWithin(kSignalEndBoundMs, 0);
    }
    return nullptr;
}

} // namespace

void TerminationSignals::blockTerminationSignals()
{
    const sigset_t set = waitedSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

TerminationSignals::TerminationSignals()
{
    running_ = pthread_create(&thread_, nullptr, waitForSignal, nullptr) == 0;
}

TerminationSignals::~TerminationSignals()
{
    if (!running_)
        return;
    pthread_kill(thread_, kStopSignal);
    pthread_join(thread_, nullptr);
}

} // namespace kvo::app
