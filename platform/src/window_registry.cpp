// Windows are ids in one registry; each thread that owns windows has one QObject (its port)
// that receives the posted messages and runs the timers of all its windows. A message carries
// the window id and is looked up again when it is delivered, so a message for a window that
// was destroyed in the meantime is dropped without touching the window's target.
#include "window_registry.h"

#include "kvo/event_origin.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QTimerEvent>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

namespace kvo {

MessageTarget::~MessageTarget() = default;

namespace {

class ThreadPort;
struct ThreadState;

// A send waiting for the owner thread to run the handler.
struct SendCall {
    KvoHWnd window = 0;
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    std::shared_ptr<ThreadState> sender;
    intptr_t result = 0; // guarded by sender->mutex
    bool done = false;   // guarded by sender->mutex
};

// One thread that owns windows or waits in a send.
struct ThreadState {
    std::thread::id id = std::this_thread::get_id();
    ThreadPort* port = nullptr; // guarded by the registry mutex; lives on this thread
    std::mutex mutex;
    std::condition_variable wake; // a send addressed to this thread arrived, or one of its own sends completed
    std::deque<std::shared_ptr<SendCall>> incoming; // guarded by mutex
    bool alive = true;                              // guarded by mutex
};

struct Window {
    MessageTarget* target = nullptr;
    KvoHWnd parent = 0;
    int controlId = 0;
    std::shared_ptr<ThreadState> owner;
    int inFlight = 0; // handlers of this window running now; guarded by the registry mutex
};

struct Registry {
    std::mutex mutex;
    std::condition_variable deliveryDone;
    std::map<KvoHWnd, std::shared_ptr<Window>> windows; // ordered by id, i.e. by creation
};

// Never destroyed: threads that end during process exit still unregister their windows here.
Registry& registry()
{
    static Registry* instance = new Registry;
    return *instance;
}

std::atomic<KvoHWnd> nextWindowId{0x10000};

QEvent::Type postedMessageType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

QEvent::Type pendingSendsType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

class PostedMessage final : public QEvent {
public:
    PostedMessage(KvoHWnd window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                  EventOrigin origin = EventOrigin::Outside)
        : QEvent(postedMessageType()), window(window), message(message), wParam(wParam), lParam(lParam),
          origin(origin)
    {
    }
    void copyFrom(const PostedMessage& other)
    {
        window = other.window;
        message = other.message;
        wParam = other.wParam;
        lParam = other.lParam;
        origin = other.origin;
    }
    KvoHWnd window;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
    // What posted it: a message posted by the user's own code stays the user's; one posted from
    // another thread, or by code that runs for something outside, is from outside.
    EventOrigin origin;
};

void retireThread(const std::shared_ptr<ThreadState>& state);

struct ThreadStateHolder {
    std::shared_ptr<ThreadState> state = std::make_shared<ThreadState>();
    ~ThreadStateHolder() { retireThread(state); }
};

const std::shared_ptr<ThreadState>& currentState()
{
    thread_local ThreadStateHolder holder;
    return holder.state;
}

// Runs the handler on the calling thread, which must own the window; 0 when it is gone.
intptr_t deliver(KvoHWnd window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    Registry& reg = registry();
    std::shared_ptr<Window> w;
    {
        std::lock_guard lock(reg.mutex);
        auto it = reg.windows.find(window);
        if (it == reg.windows.end() || it->second->owner->id != std::this_thread::get_id())
            return 0;
        w = it->second;
        ++w->inFlight;
    }
    const intptr_t result = w->target->onMessage(message, wParam, lParam);
    {
        std::lock_guard lock(reg.mutex);
        --w->inFlight;
    }
    reg.deliveryDone.notify_all();
    return result;
}

void complete(SendCall& call, intptr_t result)
{
    {
        std::lock_guard lock(call.sender->mutex);
        call.result = result;
        call.done = true;
    }
    call.sender->wake.notify_all();
}

void runIncomingSends(ThreadState& state)
{
    for (;;) {
        std::shared_ptr<SendCall> call;
        {
            std::lock_guard lock(state.mutex);
            if (state.incoming.empty())
                return;
            call = std::move(state.incoming.front());
            state.incoming.pop_front();
        }
        // A send from another thread is something outside the user asking.
        const OriginScope outside(EventOrigin::Outside, "a window message sent from another thread", call->message);
        complete(*call, deliver(call->window, call->message, call->wParam, call->lParam));
    }
}

// Windows' timers never fire faster than this, as on the system the design was made for.
constexpr uint32_t kMinimumTimerMs = 10;

class ThreadPort final : public QObject {
public:
    bool startWindowTimer(KvoHWnd window, uintptr_t timerId, uint32_t intervalMs)
    {
        stopWindowTimer(window, timerId);
        const int qtId = startTimer(std::chrono::milliseconds(std::max(intervalMs, kMinimumTimerMs)));
        if (qtId == 0)
            return false;
        timers_[{window, timerId}] = qtId;
        byQtId_[qtId] = {window, timerId};
        return true;
    }

    bool stopWindowTimer(KvoHWnd window, uintptr_t timerId)
    {
        auto it = timers_.find({window, timerId});
        if (it == timers_.end())
            return false;
        killTimer(it->second);
        byQtId_.erase(it->second);
        timers_.erase(it);
        return true;
    }

    void stopWindowTimers(KvoHWnd window)
    {
        auto it = timers_.lower_bound({window, 0});
        while (it != timers_.end() && it->first.first == window) {
            killTimer(it->second);
            byQtId_.erase(it->second);
            it = timers_.erase(it);
        }
    }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == postedMessageType()) {
            // The poster filled the message under the registry lock; reading it under the same
            // lock hands it over by our own synchronisation, not only by Qt's event queue
            // (whose locks ThreadSanitizer cannot see).
            PostedMessage m(0, 0, 0, 0);
            {
                std::lock_guard lock(registry().mutex);
                m.copyFrom(*static_cast<PostedMessage*>(e));
            }
            const OriginScope posted(m.origin, "a posted window message", m.message);
            deliver(m.window, m.message, m.wParam, m.lParam);
            return true;
        }
        if (e->type() == pendingSendsType()) {
            runIncomingSends(*currentState());
            return true;
        }
        return QObject::event(e);
    }

    void timerEvent(QTimerEvent* e) override
    {
        auto it = byQtId_.find(e->timerId());
        if (it != byQtId_.end()) {
            // A clock is not the user.
            const OriginScope timer(EventOrigin::Outside, "a window's timer", it->second.second);
            deliver(it->second.first, WM_TIMER, it->second.second, 0);
        }
    }

private:
    std::map<std::pair<KvoHWnd, uintptr_t>, int> timers_;
    std::unordered_map<int, std::pair<KvoHWnd, uintptr_t>> byQtId_;
};

// The thread is ending: its windows go, and senders waiting on it get 0 instead of waiting forever.
void retireThread(const std::shared_ptr<ThreadState>& state)
{
    Registry& reg = registry();
    ThreadPort* port = nullptr;
    std::deque<std::shared_ptr<SendCall>> orphaned;
    {
        std::lock_guard lock(reg.mutex);
        std::erase_if(reg.windows, [&](const auto& entry) { return entry.second->owner == state; });
        port = std::exchange(state->port, nullptr);
        std::lock_guard stateLock(state->mutex);
        state->alive = false;
        orphaned.swap(state->incoming);
    }
    for (auto& call : orphaned)
        complete(*call, 0);
    // On its own thread, as Qt wants; a QObject keeps its thread's data alive, so this is safe
    // even after the application object is gone (the main thread at process exit).
    delete port;
}

// Runs work(port) now on the owner thread; from another thread hands it to the owner, where
// it runs in order with the owner's other messages (and returns true at once).
template <typename Work>
bool onOwnerThread(KvoHWnd window, Work work)
{
    const std::shared_ptr<ThreadState>& me = currentState();
    Registry& reg = registry();
    std::unique_lock lock(reg.mutex);
    auto it = reg.windows.find(window);
    if (it == reg.windows.end() || !it->second->owner->port)
        return false;
    ThreadPort* port = it->second->owner->port;
    if (it->second->owner == me) {
        lock.unlock();
        return work(port);
    }
    // Under the registry lock: the port cannot be deleted while the call is handed to it.
    QMetaObject::invokeMethod(
        port,
        [port, window, work] {
            // Taken over under the registry lock it was handed in under (see PostedMessage).
            std::unique_lock handOver(registry().mutex);
            ThreadPort* const target = port;
            const KvoHWnd id = window;
            auto job = work;
            handOver.unlock();
            if (isWindow(id))
                job(target);
        },
        Qt::QueuedConnection);
    return true;
}

} // namespace

KvoHWnd createWindow(MessageTarget* target, KvoHWnd parent, int controlId)
{
    if (!target)
        return 0;
    const std::shared_ptr<ThreadState>& state = currentState();
    Registry& reg = registry();
    // Only this thread ever sets its port, so reading it here needs no lock. Created here, the
    // port lives on the owner thread.
    ThreadPort* newPort = state->port ? nullptr : new ThreadPort;
    const KvoHWnd id = nextWindowId.fetch_add(1);
    std::lock_guard lock(reg.mutex);
    if (newPort)
        state->port = newPort;
    auto window = std::make_shared<Window>();
    window->target = target;
    window->parent = parent;
    window->controlId = controlId;
    window->owner = state;
    reg.windows.emplace(id, std::move(window));
    return id;
}

bool destroyWindow(KvoHWnd window)
{
    if (!window)
        return false;
    const std::shared_ptr<ThreadState>& me = currentState();
    Registry& reg = registry();
    std::unique_lock lock(reg.mutex);
    auto it = reg.windows.find(window);
    if (it == reg.windows.end())
        return false;
    std::shared_ptr<Window> w = std::move(it->second);
    reg.windows.erase(it);
    ThreadPort* port = w->owner->port;
    if (w->owner == me) {
        lock.unlock();
        if (port)
            port->stopWindowTimers(window);
        return true;
    }
    if (port)
        QMetaObject::invokeMethod(
            port,
            [port, window] {
                std::unique_lock handOver(registry().mutex); // as in onOwnerThread
                ThreadPort* const target = port;
                const KvoHWnd id = window;
                handOver.unlock();
                target->stopWindowTimers(id);
            },
            Qt::QueuedConnection);
    // The caller usually frees the target next: wait until a handler running on the owner
    // thread has returned. That handler may be sending to a window of this thread, so the wait
    // serves such sends, as a send's own wait does; otherwise both threads would wait for ever.
    const auto sendWaiting = [&] {
        std::lock_guard meLock(me->mutex);
        return !me->incoming.empty();
    };
    while (w->inFlight != 0) {
        if (sendWaiting()) {
            lock.unlock();
            runIncomingSends(*me);
            lock.lock();
            continue;
        }
        reg.deliveryDone.wait(lock, [&] { return w->inFlight == 0 || sendWaiting(); });
    }
    return true;
}

bool isWindow(KvoHWnd window)
{
    if (!window)
        return false;
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    return reg.windows.count(window) != 0;
}

KvoHWnd windowParent(KvoHWnd window)
{
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    auto it = reg.windows.find(window);
    return it == reg.windows.end() ? 0 : it->second->parent;
}

KvoHWnd findChildWindow(KvoHWnd parent, int controlId)
{
    if (!parent)
        return 0;
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    for (const auto& [id, w] : reg.windows)
        if (w->parent == parent && w->controlId == controlId)
            return id;
    return 0;
}

bool postMessage(KvoHWnd window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (!window)
        return false;
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    auto it = reg.windows.find(window);
    if (it == reg.windows.end() || !it->second->owner->port)
        return false;
    // Under the registry lock: the port cannot be deleted while the event is handed to it.
    const EventOrigin origin =
        it->second->owner->id == std::this_thread::get_id() ? currentOrigin() : EventOrigin::Outside;
    QCoreApplication::postEvent(it->second->owner->port, new PostedMessage(window, message, wParam, lParam, origin));
    return true;
}

intptr_t sendMessage(KvoHWnd window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (!window)
        return 0;
    const std::shared_ptr<ThreadState>& me = currentState();
    Registry& reg = registry();
    auto call = std::make_shared<SendCall>();
    {
        std::unique_lock lock(reg.mutex);
        auto it = reg.windows.find(window);
        if (it == reg.windows.end())
            return 0;
        const std::shared_ptr<ThreadState> owner = it->second->owner;
        if (owner == me) {
            lock.unlock();
            return deliver(window, message, wParam, lParam);
        }
        *call = SendCall{window, message, wParam, lParam, me};
        {
            std::lock_guard ownerLock(owner->mutex);
            if (!owner->alive)
                return 0;
            owner->incoming.push_back(call);
        }
        owner->wake.notify_all();
        // The owner may be waiting in destroyWindow for a handler to return.
        reg.deliveryDone.notify_all();
        if (owner->port)
            QCoreApplication::postEvent(owner->port, new QEvent(pendingSendsType()));
    }
    // While waiting, run sends addressed to this thread, so that two threads sending to each
    // other's windows do not block each other for ever.
    std::unique_lock lock(me->mutex);
    while (!call->done) {
        if (!me->incoming.empty()) {
            lock.unlock();
            runIncomingSends(*me);
            lock.lock();
            continue;
        }
        me->wake.wait(lock);
    }
    return call->result;
}

bool setTimer(KvoHWnd window, uintptr_t timerId, uint32_t intervalMs)
{
    return onOwnerThread(window, [=](ThreadPort* port) { return port->startWindowTimer(window, timerId, intervalMs); });
}

bool killTimer(KvoHWnd window, uintptr_t timerId)
{
    return onOwnerThread(window, [=](ThreadPort* port) { return port->stopWindowTimer(window, timerId); });
}

HiddenWindow::HiddenWindow(KvoHWnd parent, int controlId) : hwnd_(createWindow(this, parent, controlId)) {}

HiddenWindow::~HiddenWindow()
{
    destroyWindow(hwnd_);
}

namespace detail {

bool ownedByCurrentThread(KvoHWnd window)
{
    const std::shared_ptr<ThreadState>& me = currentState();
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    auto it = reg.windows.find(window);
    return it != reg.windows.end() && it->second->owner == me;
}

MessageTarget* windowTarget(KvoHWnd window)
{
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    auto it = reg.windows.find(window);
    return it == reg.windows.end() ? nullptr : it->second->target;
}

bool runOnOwnerThread(KvoHWnd window, std::function<void()> work)
{
    return onOwnerThread(window, [work = std::move(work)](ThreadPort*) {
        work();
        return true;
    });
}

} // namespace detail
} // namespace kvo
