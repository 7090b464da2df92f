/*
 * Holds the kernel's nine worker threads in an array indexed by the KernelThread value, so that
 * every call reaches its thread through that index. start waits for the thread's first ready mark.
 * stopAll stops all nine in a fixed chain, each within a bound, and reports whether every one
 * ended.
 */
#include "threads/kernel_threads.h"

#include "kvo/debug.h"

namespace kvo::peer {

// The names must follow the enum's order, because of() indexes the array by the enum value.
KernelThreads::KernelThreads()
    : threads_{WorkerThread{"kvo-watchdog"},   WorkerThread{"kvo-dispatch"},   WorkerThread{"kvo-send"},
               WorkerThread{"kvo-send-voice"}, WorkerThread{"kvo-hb-relay"},   WorkerThread{"kvo-hb-gen"},
               WorkerThread{"kvo-accept-as"},  WorkerThread{"kvo-accept-brd"}, WorkerThread{"kvo-connect"}}
{
}

void KernelThreads::wake(KernelThread which)
{
    of(which).signal().notify();
}

bool KernelThreads::start(KernelThread which, std::function<void(WorkerThread&)> body, uint32_t readyBoundMs)
{
    WorkerThread& thread = of(which);
    // The wait for readiness runs only when the thread did start.
    return thread.start(std::move(body)) && thread.waitReady(readyBoundMs);
}

bool KernelThreads::stopAll(uint32_t boundMs, const std::function<void(KernelThread)>& beforeStop)
{
    static constexpr KernelThread kStopChain[] = {
        KernelThread::HeartbeatGenerator, KernelThread::HeartbeatRelay, KernelThread::MainSender,
        KernelThread::VoiceSender,        KernelThread::SharingAccept,  KernelThread::BoardAccept,
        KernelThread::Dispatcher,         KernelThread::Watchdog,       KernelThread::ConnectWorker,
    };
    bool allEnded = true;
    for (KernelThread which : kStopChain) {
        WorkerThread& thread = of(which);
        // Stopping the signal first means the beforeStop hook runs only after that thread's waits
        // have been told to end.
        thread.signal().stop();
        if (beforeStop)
            beforeStop(which);
        // A thread that overran its bound does not end the chain: every later thread is still
        // stopped.
        if (!thread.stopAndJoin(boundMs)) {
            debugOutput("kvoCKernel: the %s thread did not end in time\n", thread.name().c_str());
            allEnded = false;
        }
    }
    return allEnded;
}

} // namespace kvo::peer
