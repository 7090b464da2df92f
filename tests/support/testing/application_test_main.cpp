// The main of the test programs that run under the program's own application object
// (kvo/application.h), which marks every event it dispatches with its origin: the user's input or
// something outside the user. Windows draw offscreen.
#include "kvo/application.h"

#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    // A list needs no application (one made then would leave Qt's run-time folder in /tmp).
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    kvo::Application app(argc, argv);
    return RUN_ALL_TESTS();
}
