// The kernel's window and the managers' windows take posted messages through the thread's Qt
// event loop, so the tests run with an application object on the main thread.
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Never destroyed: the platform frees a thread's message port when the thread ends, and
    // only while an application object exists; the main thread ends after main returns.
    static int appArgc = 1;
    static char* appArgv[] = {argv[0], nullptr};
    new QCoreApplication(appArgc, appArgv);
    return RUN_ALL_TESTS();
}
