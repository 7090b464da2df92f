// The queue's thread hands each result to a QObject that lives on the owner thread; that object
// goes with the queue, after the thread has been joined, so a result still on its way then is
// dropped with it by Qt, never run.
#include "kvo/background_queue.h"

#include "kvo/program_end.h"
#include "kvo/thread_name.h"

#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace kvo {

struct BackgroundQueue::State {
    std::string name;
    std::size_t capacity = 0;
    std::unique_ptr<QObject> owner = std::make_unique<QObject>();
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> waiting; // guarded by mutex
    std::thread thread;      // owner thread only
    std::size_t unfinished = 0; // owner thread only

    bool stopped() const { return stop.load() || programEnding(); }

    void run()
    {
        nameThisThread(name.c_str());
        const Stopped asked = [this] { return stopped(); };
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stop.load() || !waiting.empty(); });
                if (stop.load())
                    return;
                job = std::move(waiting.front());
                waiting.pop_front();
            }
            Done done = stopped() ? Done() : job(asked);
            job = nullptr;
            if (stopped())
                done = nullptr;
            QMetaObject::invokeMethod(owner.get(), [this, done = std::move(done)] {
                --unfinished;
                if (done)
                    done();
            }, Qt::QueuedConnection);
        }
    }
};

BackgroundQueue::BackgroundQueue(const char* name, std::size_t capacity) : state_(std::make_shared<State>())
{
    state_->name = name;
    state_->capacity = capacity;
}

BackgroundQueue::~BackgroundQueue()
{
    std::deque<Job> dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->stop.store(true);
        dropped.swap(state_->waiting);
    }
    state_->wake.notify_all();
    if (state_->thread.joinable())
        state_->thread.join();
    // Results posted but not yet run go with their receiver.
    state_->owner.reset();
}

bool BackgroundQueue::post(Job job)
{
    State& s = *state_;
    if (!job || s.stopped())
        return false;
    if (!s.thread.joinable()) {
        try {
            s.thread = std::thread([&s] { s.run(); });
        } catch (const std::system_error&) {
            return false;
        }
    }
    {
        std::lock_guard lock(s.mutex);
        if (s.waiting.size() >= s.capacity)
            return false;
        s.waiting.push_back(std::move(job));
    }
    ++s.unfinished;
    s.wake.notify_one();
    return true;
}

std::size_t BackgroundQueue::unfinished() const { return state_->unfinished; }

} // namespace kvo
