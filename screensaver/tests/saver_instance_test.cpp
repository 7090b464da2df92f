#include "saver_instance.h"

#include <kvo/testing/temp_dir.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <csignal>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vistrelle;

namespace vistrelle {
void PrintTo(SaverInstance::Start start, std::ostream* out) { *out << (start == SaverInstance::Start::First ? "First" : "Second"); }
} // namespace vistrelle

namespace {

// The state folder in the test's own folder, and one deeper than a socket address can name.
class SaverInstanceTest : public ::testing::TestWithParam<std::size_t> {
protected:
    SaverInstanceTest()
    {
        folder = dir.path() + "/state";
        while (folder.size() < GetParam())
            folder += "/" + std::string(std::min<std::size_t>(40, GetParam() - folder.size()), 'd');
        std::filesystem::create_directories(folder);
    }

    kvo::test::TempDir dir;
    std::string folder;
};

TEST_P(SaverInstanceTest, ASecondStartFindsTheRunningSaverAndBringsItForward)
{
    SaverInstance running(folder);
    ASSERT_EQ(running.claim(), SaverInstance::Start::First);
    ASSERT_GE(running.listen(), 0);

    SaverInstance second(folder);
    EXPECT_EQ(second.claim(), SaverInstance::Start::Second);
    EXPECT_TRUE(second.bringRunningForward());
    EXPECT_TRUE(running.takeWaitingStart());
    EXPECT_FALSE(running.takeWaitingStart());
}

TEST_P(SaverInstanceTest, ASaverThatDoesNotAnswerIsStillFoundRunning)
{
    // Not yet listening: the lock alone says it runs.
    SaverInstance running(folder);
    ASSERT_EQ(running.claim(), SaverInstance::Start::First);
    EXPECT_EQ(SaverInstance(folder).claim(), SaverInstance::Start::Second);

    // Listening but never taking what waits, as a saver stuck in its work would: each later
    // start stays second however many wait, and none takes the socket away from it.
    ASSERT_GE(running.listen(), 0);
    for (int i = 0; i < 40; ++i) {
        SaverInstance later(folder);
        ASSERT_EQ(later.claim(), SaverInstance::Start::Second) << "start " << i;
        later.bringRunningForward();  // true until the socket's queue is full, then false at once
        EXPECT_EQ(later.listen(), -1);
    }
    EXPECT_TRUE(running.takeWaitingStart());
}

TEST_P(SaverInstanceTest, TheNextStartAfterASaverEndedOrDiedRunsAndIsFound)
{
    {
        SaverInstance ended(folder);
        ASSERT_EQ(ended.claim(), SaverInstance::Start::First);
        ASSERT_GE(ended.listen(), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(folder + "/vistrelle.socket"));

    // A saver killed in its show leaves its socket file, on which nothing listens any more.
    const pid_t killed = ::fork();
    ASSERT_GE(killed, 0);
    if (killed == 0) {
        SaverInstance dying(folder);
        if (dying.claim() == SaverInstance::Start::First && dying.listen() >= 0)
            ::kill(::getpid(), SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(killed, &status, 0), killed);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saver in the child did not start";
    ASSERT_TRUE(std::filesystem::exists(folder + "/vistrelle.socket"));

    SaverInstance next(folder);
    ASSERT_EQ(next.claim(), SaverInstance::Start::First);
    ASSERT_GE(next.listen(), 0);
    SaverInstance second(folder);
    EXPECT_EQ(second.claim(), SaverInstance::Start::Second);
    EXPECT_TRUE(second.bringRunningForward());
    EXPECT_TRUE(next.takeWaitingStart());
}

INSTANTIATE_TEST_SUITE_P(FolderPathLengths, SaverInstanceTest,
                         ::testing::Values(std::size_t(0), sizeof(sockaddr_un::sun_path) + 20),
                         [](const auto& info) { return info.param == 0 ? "AsBuilt" : "LongerThanASocketAddress"; });

} // namespace
