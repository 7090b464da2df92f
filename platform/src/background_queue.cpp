// The queue's thread hands each result to a QObject that lives on the owner thread; that object
// goes with the queue, after the thread has been joined, so a result still on its way then is
// dropped with it by Qt, never run. The result itself waits in a list under the queue's own lock
// and the event only says that one is there: Qt's event queue hands over nothing of ours, as
// ThreadSanitizer cannot see its locks.
#include "kvo/background_queue.h"

#include "kvo/program_end.h"
#include "kvo/thread_name.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace kvo {
namespace {

QEvent::Type resultReadyType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// Lives on the owner thread; told by an event that a result is ready.
class ResultReceiver final : public QObject {
public:
    explicit ResultReceiver(std::function<void()> deliver) : deliver_(std::move(deliver)) {}

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != resultReadyType())
            return QObject::event(e);
        deliver_();
        return true;
    }

private:
    std::function<void()> deliver_;
};

} // namespace

struct BackgroundQueue::State {
    std::string name;
    std::size_t capacity = 0;
    std::unique_ptr<QObject> owner = std::make_unique<ResultReceiver>([this] { deliverOne(); });
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> waiting; // guarded by mutex
    std::deque<Done> results; // guarded by mutex: done, not yet handed to the owner thread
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
            {
                std::lock_guard lock(mutex);
                results.push_back(std::move(done));
            }
            QCoreApplication::postEvent(owner.get(), new QEvent(resultReadyType()));
        }
    }

    // Owner thread: the oldest result.
    void deliverOne()
    {
        Done done;
        {
            std::lock_guard lock(mutex);
            if (results.empty())
                return;
            done = std::move(results.front());
            results.pop_front();
        }
        --unfinished;
        if (done)
            done();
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
