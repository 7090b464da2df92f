// The main of the test programs that need widgets: one application object for the whole
// program, made on the main thread and destroyed at the end, since windows, timers and socket
// notices need an event loop there and windows draw offscreen. It is the program's own
// (kvo/application.h), so a loop or event pass that code from outside starts fails the running
// test with the guard's report; a modal window it showed is closed at once, so the test goes on
// instead of waiting for an answer nobody gives.
#include "kvo/application.h"
#include "kvo/event_origin.h"

#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    // ctest lists the tests outside the tests' environment; an application made then would
    // leave Qt's run-time folder in /tmp, and a list needs none.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    kvo::Application app(argc, argv);
    kvo::setNestedLoopHandler([](const std::string& report) { ADD_FAILURE() << report; });
    return RUN_ALL_TESTS();
}
