#include "transfer/pack_runner.h"

namespace kvo::peer {

ThreadPackRunner::~ThreadPackRunner()
{
    cancel();
}

void ThreadPackRunner::run(PackWork work, PackDone done)
{
    // Work that ended by itself is only joined here.
    if (thread_.joinable())
        thread_.join();
    cancel_ = false;
    thread_ = std::thread([this, work = std::move(work), done = std::move(done)] { done(work(cancel_)); });
}

void ThreadPackRunner::cancel()
{
    cancel_ = true;
    if (thread_.joinable())
        thread_.join();
}

} // namespace kvo::peer
