/*
 * Queues work caused from outside and runs it later, one piece per turn of the event loop, each
 * under EventOrigin::Outside; a newer request with the same key replaces the one waiting, and at
 * most kWorkWaiting wait. later() adds work and calls askForTurn, which arms a one-shot timer
 * whose callback runs one piece through runOne and then asks again, until the queue is empty.
 * Without a running event loop the whole queue runs at once. The timer holds only a weak pointer
 * to the shared state, so work of a destroyed OutsideWork never runs.
 */
#include "kvo/outside_boxes.h"

#include "kvo/debug.h"
#include "kvo/event_origin.h"
#include "kvo/program_end.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <deque>

namespace kvo {

namespace {

// True only when this thread is inside an event loop (loopLevel above 0), where a timer will fire.
bool eventLoopRunning()
{
    return QCoreApplication::instance() && QThread::currentThread()->loopLevel() > 0;
}

} // namespace

struct OutsideWork::State {
    std::deque<std::pair<std::string, std::function<void()>>> work;
    bool turnAsked = false;
    bool running = false;
    std::size_t dropped = 0;
};

namespace {

void runOne(const std::shared_ptr<OutsideWork::State>& s)
{
    // Once the program is ending, whatever still waits is thrown away rather than run.
    if (s->work.empty() || programEnding()) {
        s->work.clear();
        return;
    }
    if (s->dropped > 0) {
        debugOutput("kvo: %zu pieces of work caused from outside dropped: %zu were waiting already\n", s->dropped,
                    kWorkWaiting);
        s->dropped = 0;
    }
    // The work is moved out and popped before it runs, so a later() it makes with its own key
    // queues anew instead of replacing the running piece.
    const std::function<void()> work = std::move(s->work.front().second);
    s->work.pop_front();
    s->running = true;
    {
        const OriginScope outside(EventOrigin::Outside);
        work();
    }
    s->running = false;
}

void askForTurn(const std::shared_ptr<OutsideWork::State>& s)
{
    // While a piece runs, work it queues must not run inside it; the timer callback's askForTurn
    // after runOne picks it up.
    if (s->running || s->work.empty())
        return;
    if (!eventLoopRunning()) {
        // With no loop (before exec, in a test), pieces queued by the running ones run here too,
        // until none is left.
        while (!s->work.empty() && !programEnding())
            runOne(s);
        return;
    }
    // One timer is armed at a time.
    if (s->turnAsked)
        return;
    s->turnAsked = true;
    // A timer, not a posted call: the event loop serves its sockets and the user's input before
    // its timers in a turn, but its posted calls before them.
    std::weak_ptr<OutsideWork::State> weak = s;
    QTimer::singleShot(1, QCoreApplication::instance(), [weak] {
        const std::shared_ptr<OutsideWork::State> state = weak.lock();
        if (!state)
            return;
        state->turnAsked = false;
        runOne(state);
        askForTurn(state);
    });
}

} // namespace

OutsideWork::OutsideWork() : state_(std::make_shared<State>()) {}
OutsideWork::~OutsideWork() = default;

void OutsideWork::later(std::string key, std::function<void()> work)
{
    if (programEnding() || !work)
        return;
    State& s = *state_;
    // A repeated key keeps its place in the turn: three later("a", …) calls while it waits leave
    // one entry holding the last function.
    const auto same = std::find_if(s.work.begin(), s.work.end(), [&](const auto& w) { return w.first == key; });
    if (same != s.work.end())
        same->second = std::move(work);
    else if (s.work.size() < kWorkWaiting)
        s.work.emplace_back(std::move(key), std::move(work));
    else
        ++s.dropped;
    askForTurn(state_);
}

void OutsideWork::drop() { state_->work.clear(); }

std::size_t OutsideWork::waiting() const { return state_->work.size(); }

} // namespace kvo
