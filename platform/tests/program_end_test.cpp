// The bound on a process's end and the stops run when a program's own clean-up cannot run. Each
// end is watched in a child process of its own.
#include "kvo/program_end.h"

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
};

void PrintTo(const BoundCase& c, std::ostream* out) { *out << c.what; }

class ProcessEndBound : public ::testing::TestWithParam<BoundCase> {};

TEST_P(ProcessEndBound, EndsAtTheClosestDeadlineWithItsStatus)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const BoundCase c = GetParam();
    EXPECT_EXIT(
        {
            // Past this, the bound did not hold.
            ::alarm(3);
            for (const auto& [bound, status] : c.calls)
                kvo::endProcessWithin(bound, status);
            if (c.throughExit) {
                std::atexit(stuck);
                std::exit(0);
            }
            stuck();
        },
        ::testing::ExitedWithCode(c.expectedStatus), "")
        << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessEndBound,
    ::testing::Values(BoundCase{"StuckExitHandler", "a stuck exit handler", {{200, 4}}, true, 4},
                      BoundCase{"StuckProgram", "a stuck program", {{200, 6}}, false, 6},
                      BoundCase{"CloserWins", "a closer deadline wins", {{60000, 1}, {200, 5}}, false, 5},
                      BoundCase{"FartherDoesNotPutOff", "a farther one does not put it off", {{200, 5}, {60000, 1}}, false, 5},
                      BoundCase{"NothingEndsAtOnce", "a bound of nothing ends at once", {{0, 3}}, true, 3}),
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
