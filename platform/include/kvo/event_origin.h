#pragma once
// Where the code running now on a thread comes from: the user's own input (a click, a key, a
// window's close) or something outside the user (a socket, a kernel's posted message, a timer,
// queued work, and whatever those post in turn). Only code that runs for the user may open a box
// that runs an event loop of its own; every other box is shown without one and answers through
// a callback (kvo/outside_boxes.h).
//
// The origin is set where events are delivered, not by the code that handles them: the
// program's application object (kvo/application.h) marks each event it dispatches, the window
// registry marks each posted message with the origin of the code that posted it (a post from
// another thread is from outside) and each timer as outside. Code that no dispatch marked (the
// program's start before its event loop runs, a test calling a handler) is the user's.
#include "kvo/export.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace kvo {

enum class EventOrigin { User, Outside };

// The origin of the code running now on the calling thread.
KVO_EXPORT EventOrigin currentOrigin();
inline bool fromOutsideNow() { return currentOrigin() == EventOrigin::Outside; }

// Marks the code of its lifetime with an origin; nests, and the innermost holds. what names the
// dispatch for the nested loop guard's report (a string that outlives the scope), detail a
// number that goes with it (a message, a timer's id, an event's type).
class KVO_EXPORT OriginScope {
public:
    explicit OriginScope(EventOrigin origin, const char* what = nullptr, std::uintptr_t detail = 0);
    ~OriginScope();
    OriginScope(const OriginScope&) = delete;
    OriginScope& operator=(const OriginScope&) = delete;

    EventOrigin origin() const { return origin_; }
    const char* what() const { return what_; }
    std::uintptr_t detail() const { return detail_; }
    const OriginScope* outer() const { return outer_; }

private:
    friend class NestedLoopGuard;
    EventOrigin origin_;
    EventOrigin previous_;
    const OriginScope* outer_;
    const char* what_;
    std::uintptr_t detail_;
    int loopLevel_;          // the thread's loop level when the scope began
    bool event_ = false;     // what_ is the class of an event's receiver and detail_ its type
    bool reported_ = false;  // the guard reported a pass under this scope
};

// Wraps a step that runs later (through a timer, a queued call, a D-Bus reply) so that it runs
// with the origin of the code that wraps it: the user's own step stays the user's, and a question
// it asks is asked; a step that something outside scheduled stays outside.
template <typename Step>
auto keepingOrigin(Step step)
{
    return [origin = currentOrigin(), step = std::move(step)](auto&&... args) mutable {
        const OriginScope scope(origin, "a step deferred with its origin");
        return step(std::forward<decltype(args)>(args)...);
    };
}

// Nothing from outside runs an event loop of its own. The program's application object watches
// every event pass of the user-interface thread: a pass or a loop (a modal dialog's exec, a file
// or colour dialog's static getter, a QEventLoop, processEvents) that begins while code from
// outside runs is reported once for that dispatch, naming the dispatch and the calls that led to
// it; a modal dialog that such code showed is closed at once with its safe answer (rejected), a
// popup or other modal window closed, so its loop ends with its first pass (which still runs what
// was ready for it; Qt has no way to take back a pass once begun) and the caller goes on as if the
// user had said no. A bare QEventLoop or processEvents is reported and runs.
//
// The report goes to the handler; without one it is written with debugOutput. Test programs
// install a handler that fails the running test. Any thread may set it (it returns the handler it
// replaces); it runs on the user-interface thread. Only under the program's application object
// (kvo/application.h), which marks what each event runs for.
using NestedLoopHandler = std::function<void(const std::string& report)>;
KVO_EXPORT NestedLoopHandler setNestedLoopHandler(NestedLoopHandler handler);
// How many passes the guard caught since the program began (for the guard's own tests).
KVO_EXPORT int nestedLoopsCaught();

// Code that runs for something outside the user (a handler of a server push or a peer's notice
// that a test calls without an event loop says so with this).
class KVO_EXPORT FromOutside : public OriginScope {
public:
    FromOutside() : OriginScope(EventOrigin::Outside, "code that says it runs for something outside") {}
};

} // namespace kvo
