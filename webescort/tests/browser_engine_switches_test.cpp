// The switches the program hands the browser engine among its own arguments.
#include "kvo/browser_engine_switches.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using kvo::wescort::ProgramArguments;
using kvo::wescort::withBrowserEngineSwitches;
using Arguments = std::vector<std::string>;

TEST(BrowserEngineSwitches, OnePageProcessFollowsTheMarkerUnlessTheUserGaveTheEngineALimit)
{
    const struct {
        Arguments given;
        Arguments handed;
    } cases[] = {
        {{"kavuno"}, {"kavuno", "--webEngineArgs", "--renderer-process-limit=1"}},
        {{"kavuno", "-platform", "xcb"}, {"kavuno", "-platform", "xcb", "--webEngineArgs", "--renderer-process-limit=1"}},
        // The user's own switches for the engine keep their marker and gain the limit.
        {{"kavuno", "--webEngineArgs", "--disable-gpu"}, {"kavuno", "--webEngineArgs", "--disable-gpu", "--renderer-process-limit=1"}},
        {{"kavuno", "--webEngineArgs", "--renderer-process-limit=4"}, {"kavuno", "--webEngineArgs", "--renderer-process-limit=4"}},
        // Before the marker an argument is the program's, not the engine's.
        {{"kavuno", "--renderer-process-limit=4"},
         {"kavuno", "--renderer-process-limit=4", "--webEngineArgs", "--renderer-process-limit=1"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(withBrowserEngineSwitches(c.given), c.handed) << ::testing::PrintToString(c.given);
}

TEST(BrowserEngineSwitches, TheApplicationGetsEveryArgumentEndedByANull)
{
    char program[] = "kavuno";
    char option[] = "-platform";
    char* argv[] = {program, option, nullptr};
    ProgramArguments arguments(2, argv);
    ASSERT_EQ(arguments.count(), 4);
    EXPECT_STREQ(arguments.values()[0], "kavuno");
    EXPECT_STREQ(arguments.values()[1], "-platform");
    EXPECT_STREQ(arguments.values()[2], "--webEngineArgs");
    EXPECT_STREQ(arguments.values()[3], "--renderer-process-limit=1");
    EXPECT_EQ(arguments.values()[4], nullptr);
}
