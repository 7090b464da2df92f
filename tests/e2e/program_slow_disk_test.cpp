// The real program on a disk whose every sync takes 100 ms: logged in and ended as the desktop
// ends it, it ends with status 0 and every setting on the disk: its own record, the community's,
// and each of the twenty entries of the server list. The figures of the end are printed: syncs,
// writes of the settings file and the time from the signal to the exit.
// Clients bind 127.58.L.x in the process's lane L.
#include "kvo/testing/child_process.h"
#include "fake_community.h"
#include "fake_directory.h"

#include "kvo/testing/loopback.h"
#include "kvo/testing/program_client.h"
#include "kvo/testing/program_steps.h"
#include "kvo/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kvo::e2e {
using namespace kvo::test;
namespace {

std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int linesWith(const std::string& text, const std::string& words)
{
    int count = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        count += line.find(words) != std::string::npos ? 1 : 0;
    return count;
}

TEST(ProgramSlowDisk, EndsWithEverySettingWritten)
{
    // Other sync times by hand (KVO_SLOW_DISK_SYNC_MS=1000): the end then takes a while.
    const char* syncMsByHand = std::getenv("KVO_SLOW_DISK_SYNC_MS");
    const int kSyncMs = syncMsByHand ? std::atoi(syncMsByHand) : 100;
    kvo::test::TempDir home;
    fake::FakeDirectory server;
    fake::CommunityDirectory directory(server);
    directory.seedDemo();
    directory.addUser("mira", "tea", "Mira");
    ::setenv("KAVUNO_BIND_ADDRESS", kvo::test::loopbackAddress(58, 1).c_str(), 1);
    ASSERT_TRUE(server.start(kvo::test::loopbackAddress(58, 1) + ":0"));
    std::filesystem::create_directories(home.path() + "/run");
    std::filesystem::permissions(home.path() + "/run", std::filesystem::perms::owner_all);
    std::filesystem::create_directories(home.path() + "/system/config");
    std::ofstream(home.path() + "/system/config/kavuno_server.ini") << "[Init]\nserver 1=Fake," << server.address() << "\n";
    const std::string settings = home.path() + "/system/config/kavuno_user.ini";
    const std::string syncLog = home.path() + "/syncs.log";

    ChildProcess process("kavuno", {}, kvo::test::programEnvironment(home.path(), kvo::test::loopbackAddress(58, 2)));
    ProgramClient program(process);
    ASSERT_TRUE(program.started());
    ASSERT_EQ(logIn(program, "mira", "tea"), "");
    ASSERT_TRUE(program.call("disk.slow", {{"syncMs", kSyncMs}, {"log", QString::fromStdString(syncLog)}})
                    .value("ok")
                    .toBool());
    // The end's syncs are those noted after the signal.
    std::error_code none;
    const auto before = std::filesystem::exists(syncLog) ? std::filesystem::file_size(syncLog, none) : 0;

    const auto [status, ms] = endWith(process, SIGTERM, 10000 + 20 * kSyncMs);
    const std::string synced = fileText(syncLog).substr(std::size_t(before));
    std::printf("end on a disk of %d ms syncs: exit status %d after %ld ms, %d syncs, %d writes of the settings file\n",
                kSyncMs, status, ms, linesWith(synced, "/"), linesWith(synced, "kavuno_user.ini.partial"));
    EXPECT_EQ(status, 0);

    const std::string text = fileText(settings);
    EXPECT_NE(text.find("[User Info-kavuno]"), std::string::npos) << "the program's own settings were lost";
    EXPECT_NE(text.find("[User Info-Comm]"), std::string::npos) << "the community's settings were lost";
    for (int i = 0; i < 20; ++i)
        EXPECT_NE(text.find("\nValue_" + std::to_string(i) + "="), std::string::npos) << "server list entry " << i << " lost";
    server.stop();
}

} // namespace
} // namespace kvo::e2e
