#pragma once
// The peer kernel's nine worker threads, named by what they run. Start-up starts them in the
// order of the start chain; clean-up stops them in the order of the stop chain, each with a
// bound. Waking a thread that is not running does nothing.
#include "threads/worker_thread.h"

#include <array>
#include <cstdint>
#include <functional>

namespace kvo::peer {

enum class KernelThread {
    Watchdog,
    Dispatcher,
    MainSender,
    VoiceSender,
    HeartbeatRelay,
    HeartbeatGenerator,
    SharingAccept,
    BoardAccept,
    ConnectWorker,
};

class KernelThreads {
public:
    KernelThreads();
    KernelThreads(const KernelThreads&) = delete;
    KernelThreads& operator=(const KernelThreads&) = delete;

    // Any thread: the thread's loop looks for work again.
    void wake(KernelThread which);
    // Starts the thread and waits (at most readyBoundMs) for its first cycle; false when it did
    // not start or never got ready.
    bool start(KernelThread which, std::function<void(WorkerThread&)> body, uint32_t readyBoundMs);
    // Stops the one thread within boundMs; false when it did not end.
    bool stop(KernelThread which, uint32_t boundMs) { return of(which).stopAndJoin(boundMs); }
    // Stops every thread in the order of the stop chain, each within boundMs; beforeStop runs
    // just before each stop, after the thread's signal was stopped. False when one did not end:
    // whatever its body uses must then stay alive.
    bool stopAll(uint32_t boundMs, const std::function<void(KernelThread)>& beforeStop);
    const std::string& name(KernelThread which) const { return of(which).name(); }

private:
    WorkerThread& of(KernelThread which) { return threads_[static_cast<std::size_t>(which)]; }
    const WorkerThread& of(KernelThread which) const { return threads_[static_cast<std::size_t>(which)]; }

    std::array<WorkerThread, 9> threads_;
};

} // namespace kvo::peer
