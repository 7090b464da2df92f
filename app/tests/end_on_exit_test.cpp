// A process that a library ends with exit() from main's thread while the program runs: what a
// close keeps is kept, the registered stops run, and the process ends with the library's status
// without running the statics' destructors. From another thread, or once main has left its
// loop, nothing of that runs and only the bound holds. Each end is watched in a child process.
#include "startup/end_on_exit.h"

#include "kvo/program_end.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

// Says what ran on the child's stderr, where the death test reads it.
void say(const char* what)
{
    std::fputs(what, stderr);
}

// A static whose destructor would hang, as one that joins a thread nobody stopped.
struct HangsWhenDestroyed {
    bool armed = false;
    ~HangsWhenDestroyed()
    {
        while (armed)
            ::pause();
    }
};
HangsWhenDestroyed hangsWhenDestroyed;

enum class Exit { FromMainThread, FromAnotherThread, AfterTheLoop };

class EndOnExitTest : public ::testing::TestWithParam<Exit> {};

TEST_P(EndOnExitTest, KeepsWhatACloseKeepsOnlyFromMainsThreadAndAlwaysEndsInTime)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Exit how = GetParam();
    using Said = ::testing::Matcher<const std::string&>;
    const Said expected = how == Exit::FromMainThread ? Said(::testing::HasSubstr("kept;stopped;"))
                                                      : Said(::testing::Not(::testing::HasSubstr("kept;")));
    EXPECT_EXIT(
        {
            // Past this, the bound did not hold.
            ::alarm(4);
            hangsWhenDestroyed.armed = true;
            kvo::stopAtProcessEnd([] { say("stopped;"); });
            {
                kvo::app::EndOnExit endOnExit([] { say("kept;"); });
                if (how == Exit::FromMainThread)
                    std::exit(7);
                if (how == Exit::FromAnotherThread)
                    std::thread([] { std::exit(7); }).join();
            }
            std::exit(7);
        },
        ::testing::ExitedWithCode(7), expected);
}

INSTANTIATE_TEST_SUITE_P(Paths, EndOnExitTest,
                         ::testing::Values(Exit::FromMainThread, Exit::FromAnotherThread, Exit::AfterTheLoop),
                         [](const ::testing::TestParamInfo<Exit>& info) {
                             switch (info.param) {
                             case Exit::FromMainThread:
                                 return "FromMainThread";
                             case Exit::FromAnotherThread:
                                 return "FromAnotherThread";
                             case Exit::AfterTheLoop:
                                 return "AfterTheLoop";
                             }
                             return "";
                         });

} // namespace
