// The bound on a process's end and the stops run when a program's own clean-up cannot run. Each
// end is watched in a child process of its own.
#include "kvo/program_end.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// An exit handler stuck for ever, as one that joins a thread nobody stopped.
void stuck()
{
    for (;;)
        ::pause();
}

struct BoundCase {
    const char* name;
    const char* what;
    std::vector<std::pair<int, int>> calls; // bound in ms, status
    bool throughExit;                       // the end comes from a stuck exit(), else from a stuck program
    int expectedStatus;
    std::vector<std::pair<const char*, bool>> marks = {}; // unkept or kept, in order
    const char* said = nullptr;                           // on standard error; nullptr: nothing unkept said
};

void PrintTo(const BoundCase& c, std::ostream* out) { *out << c.what; }

class ProcessEndBound : public ::testing::TestWithParam<BoundCase> {};

TEST_P(ProcessEndBound, EndsAtTheClosestDeadlineWithItsStatus)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const BoundCase c = GetParam();
    using Said = ::testing::Matcher<const std::string&>;
    const Said said = c.said ? Said(::testing::HasSubstr(c.said)) : Said(::testing::Not(::testing::HasSubstr("not kept")));
    EXPECT_EXIT(
        {
            // Past this, the bound did not hold.
            ::alarm(3);
            for (const auto& [what, unkept] : c.marks)
                kvo::markUnkeptAtEnd(what, unkept);
            for (const auto& [bound, status] : c.calls)
                kvo::endProcessWithin(bound, status);
            if (c.throughExit) {
                std::atexit(stuck);
                std::exit(0);
            }
            stuck();
        },
        ::testing::ExitedWithCode(c.expectedStatus), said)
        << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessEndBound,
    ::testing::Values(BoundCase{"StuckExitHandler", "a stuck exit handler", {{200, 4}}, true, 4},
                      BoundCase{"StuckProgram", "a stuck program", {{200, 6}}, false, 6},
                      BoundCase{"CloserWins", "a closer deadline wins", {{60000, 1}, {200, 5}}, false, 5},
                      BoundCase{"FartherDoesNotPutOff", "a farther one does not put it off", {{200, 5}, {60000, 1}}, false, 5},
                      BoundCase{"NothingEndsAtOnce", "a bound of nothing ends at once", {{0, 3}}, true, 3},
                      BoundCase{"UnkeptIsNoSuccess", "what is unkept at the bound is said, and no success",
                                {{200, 0}}, false, kvo::kEndedUnkeptStatus,
                                {{"the settings", true}, {"the board", true}, {"the settings", true}},
                                "not kept: the settings, the board\n"},
                      BoundCase{"UnkeptThroughExit", "also when exit's handlers are stuck", {{200, 1}}, true,
                                kvo::kEndedUnkeptStatus, {{"the board", true}}, "not kept: the board\n"},
                      BoundCase{"KeptIsNotSaid", "what was kept since is not", {{200, 6}}, false, 6,
                                {{"the settings", true}, {"the board", true}, {"the board", false}, {"the settings", false}}}),
    [](const ::testing::TestParamInfo<BoundCase>& info) { return std::string(info.param.name); });

std::string& stopOrder()
{
    static std::string order;
    return order;
}

TEST(ProcessEndStops, RunNewestFirstAndEachOnce)
{
    stopOrder().clear();
    kvo::stopAtProcessEnd([] { stopOrder() += "a"; });
    kvo::stopAtProcessEnd([] { stopOrder() += "b"; });
    kvo::runProcessEndStops();
    EXPECT_EQ(stopOrder(), "ba");
    kvo::runProcessEndStops();
    EXPECT_EQ(stopOrder(), "ba") << "a stop ran twice";
}

} // namespace
