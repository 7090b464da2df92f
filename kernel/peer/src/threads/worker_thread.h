#pragma once
#include "threads/work_signal.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kvo::peer {

// One of the kernel's worker threads. The body runs a loop that blocks on signal() between
// pieces of work and returns once signal() is stopped. Start-up waits until each thread has
// run its first cycle (markReady); clean-up stops the threads one after the other and waits
// for each with a bound, so a thread that never started or hangs cannot hold clean-up forever.
class WorkerThread {
public:
    explicit WorkerThread(std::string name);
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // False when the system refused the thread; nothing runs then.
    bool start(std::function<void(WorkerThread&)> body);
    WorkSignal& signal() { return signal_; }
    const std::string& name() const { return name_; }

    bool started() const;
    bool ended() const;
    // The body calls this after its first cycle; start-up waits for it.
    void markReady();
    bool waitReady(uint32_t boundMs);

    // Stops the loop and waits at most boundMs for the body to return. True when the thread
    // has ended and been joined, or never started. A thread still running after the bound is
    // never let go: it stays this object's, a later stop joins it once it has ended, and the
    // destructor waits for it without bound, since the body uses this object. An owner that
    // must not wait keeps the object (and whatever the body uses) alive instead.
    bool stopAndJoin(uint32_t boundMs);

private:
    std::string name_;
    WorkSignal signal_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool started_ = false;
    bool ready_ = false;
    bool ended_ = false;
};

} // namespace kvo::peer
