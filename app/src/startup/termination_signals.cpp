#include "startup/termination_signals.h"

#include "hub/hub.h"
#include "kvo/debug.h"
#include "kvo/window.h"

#include <csignal>

namespace kvo::app {
namespace {

// Wakes the waiting thread when the program ends by itself.
constexpr int kStopSignal = SIGUSR2;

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

void* waitForSignal(void* argument)
{
    const auto window = reinterpret_cast<KvoHWnd>(argument);
    const sigset_t set = waitedSignals();
    int signal = 0;
    while (sigwait(&set, &signal) == 0) {
        if (signal == kStopSignal)
            break;
        debugOutput("kavuno: signal %d, closing\n", signal);
        postMessage(window, WM_CLOSE, 0, 0);
    }
    return nullptr;
}

} // namespace

void TerminationSignals::blockTerminationSignals()
{
    const sigset_t set = waitedSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

TerminationSignals::TerminationSignals(KvoHWnd window)
{
    running_ = pthread_create(&thread_, nullptr, waitForSignal, reinterpret_cast<void*>(window)) == 0;
}

TerminationSignals::~TerminationSignals()
{
    if (!running_)
        return;
    pthread_kill(thread_, kStopSignal);
    pthread_join(thread_, nullptr);
}

} // namespace kvo::app
