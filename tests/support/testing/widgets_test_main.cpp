// The main of the test programs that need widgets: one QApplication for the whole program, made
// on the main thread and destroyed at the end, since windows, timers and socket notices need an
// event loop there and windows draw offscreen.
#include <QApplication>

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
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
