#pragma once
// The shared test helpers (tests/support/testing, target kvoTestSupport) under the names they
// first had here, for the community's exports test, which includes this header without linking
// kvoTestSupport yet. The server's own tests use kvo/testing/ directly; once nothing includes
// this header it goes.
#include "../../../tests/support/testing/include/kvo/testing/event_loop.h"
#include "../../../tests/support/testing/include/kvo/testing/recording_window.h"

#include <chrono>
#include <functional>

namespace kvo::server::test {

using RecordingWindow = kvo::test::RecordingWindow;

inline bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    return kvo::test::waitUntil(done, timeout);
}

inline void pumpPending()
{
    kvo::test::pumpPosted();
}

} // namespace kvo::server::test
