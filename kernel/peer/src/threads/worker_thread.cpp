/*
 * Owns one thread and its WorkSignal. start launches the body, which calls markReady after its
 * first cycle. stopAndJoin stops the signal, then waits for ended_ before joining. All flags share
 * mutex_ and cv_.
 */
#include "threads/worker_thread.h"

#include <chrono>
#include <pthread.h>
#include <system_error>

namespace kvo::peer {

WorkerThread::WorkerThread(std::string name) : name_(std::move(name)) {}

WorkerThread::~WorkerThread()
{
    signal_.stop();
    if (thread_.joinable())
        thread_.join();
}

bool WorkerThread::start(std::function<void(WorkerThread&)> body)
{
    std::lock_guard lock(mutex_);
    if (started_)
        return false;
    // A signal stopped by an earlier stopAndJoin would otherwise end the new body at once.
    signal_.restart();
    ready_ = ended_ = false;
    try {
        thread_ = std::thread([this, body = std::move(body)] {
            pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
            body(*this);
            std::lock_guard lock(mutex_);
            ended_ = true;
            // Set here too, so waitReady returns even when the body ended without marking itself
            // ready.
            ready_ = true;
            cv_.notify_all();
        });
    } catch (const std::system_error&) {
        return false;
    }
    started_ = true;
    return true;
}

bool WorkerThread::started() const
{
    std::lock_guard lock(mutex_);
    return started_;
}

bool WorkerThread::ended() const
{
    std::lock_guard lock(mutex_);
    return ended_;
}

void WorkerThread::markReady()
{
    std::lock_guard lock(mutex_);
    if (!ready_) {
        ready_ = true;
        cv_.notify_all();
    }
}

bool WorkerThread::waitReady(uint32_t boundMs)
{
    std::unique_lock lock(mutex_);
    // True only when ready_ turned true within the bound and the thread is recorded as started.
    return cv_.wait_for(lock, std::chrono::milliseconds(boundMs), [this] { return ready_; }) && started_;
}

bool WorkerThread::stopAndJoin(uint32_t boundMs)
{
    signal_.stop();
    std::unique_lock lock(mutex_);
    if (!started_)
        return true;
    // On a timeout started_ stays true and the thread stays joinable, so a later call or the
    // destructor joins it.
    if (!cv_.wait_for(lock, std::chrono::milliseconds(boundMs), [this] { return ended_; }))
        return false;
    lock.unlock();
    if (thread_.joinable())
        thread_.join();
    lock.lock();
    started_ = false;
    return true;
}

} // namespace kvo::peer
