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

namespace kvo {

enum class EventOrigin { User, Outside };

// The origin of the code running now on the calling thread.
KVO_EXPORT EventOrigin currentOrigin();
inline bool fromOutsideNow() { return currentOrigin() == EventOrigin::Outside; }

// Marks the code of its lifetime with an origin; nests, and the innermost holds.
class KVO_EXPORT OriginScope {
public:
    explicit OriginScope(EventOrigin origin);
    ~OriginScope();
    OriginScope(const OriginScope&) = delete;
    OriginScope& operator=(const OriginScope&) = delete;

private:
    EventOrigin previous_;
};

// Code that runs for something outside the user (a handler of a server push or a peer's notice
// that a test calls without an event loop says so with this).
class KVO_EXPORT FromOutside : public OriginScope {
public:
    FromOutside() : OriginScope(EventOrigin::Outside) {}
};

} // namespace kvo
