#pragma once
// Where a transfer's packing and unpacking run: files of up to 2 GiB take seconds to minutes,
// so they never run on the transfer's owner thread (the user-interface thread). One piece of
// work at a time; its result is handed to done on the thread that ran it, which posts it to
// the owner.
//
// Owner: the file transfer's owner thread calls run and cancel.
#include "transfer/gzip_pack.h"

#include <atomic>
#include <functional>
#include <thread>

namespace kvo::peer {

using PackWork = std::function<PackResult(const std::atomic<bool>& cancel)>;
using PackDone = std::function<void(PackResult)>;

class PackRunner {
public:
    virtual ~PackRunner() = default;
    // Starts work (after the previous work, if any, has ended).
    virtual void run(PackWork work, PackDone done) = 0;
    // Asks the running work to stop and waits until it has: afterwards no work runs. The wait
    // is short: the work looks at its cancel flag between chunks of 64 KiB.
    virtual void cancel() = 0;
};

// The product's runner: a thread per piece of work.
class ThreadPackRunner final : public PackRunner {
public:
    ThreadPackRunner() = default;
    ~ThreadPackRunner() override;
    ThreadPackRunner(const ThreadPackRunner&) = delete;
    ThreadPackRunner& operator=(const ThreadPackRunner&) = delete;

    void run(PackWork work, PackDone done) override;
    void cancel() override;

private:
    std::atomic<bool> cancel_{false};
    std::thread thread_;
};

} // namespace kvo::peer
