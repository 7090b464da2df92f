// The program's end on a slow disk, as main runs it: the hub's close (its bound begun as the
// program begins it), the libraries' clean-up saving their own sections of the settings file, and
// main's last word on the settings. Every key is kept, each file is written once per flush, the
// user's settings are on the disk before anything of the end waits, and the figures are printed.
#include "hub_fakes.h"
#include "app_test_app.h"

#include "settings/user_settings.h"
#include "startup/program_settings.h"

#include "kvo/ini.h"
#include "kvo/program_end.h"
#include "kvo/prompter.h"
#include "kvo/testing/event_loop.h"
#include "kvo/testing/scoped_env.h"
#include "kvo/testing/temp_dir.h"
#include "kvo/whole_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace kvo::app::test {
namespace {

constexpr int kServerRecords = 20;

std::string settingsTextOnDisk(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::atomic<bool> settingsOnDiskBeforeWaiting{false};

// The libraries' clean-up as the community's saves its own: a record and the twenty entries of
// its server list, each key its own write call. The first clean-up to run (a library's join)
// looks at what the disk holds by then.
const LibraryTable& savingLibraryTable()
{
    static const LibraryTable table = [] {
        LibraryTable t = quietLibraryTable();
        t.libraries[kRmtCon].cleanup = [] {
            settingsOnDiskBeforeWaiting = settingsTextOnDisk(userSettingsPath()).find("[User Info-kavuno]") != std::string::npos;
        };
        t.libraries[kComm].cleanup = [] {
            const std::string path = userSettingsPath();
            char record[1332] = {};
            writeProfileStruct("User Info-Comm", "Value", record, sizeof record, path);
            for (int i = 0; i < kServerRecords; ++i) {
                record[0] = char('a' + i);
                writeProfileStruct("Server List", "Value_" + std::to_string(i), record, sizeof record, path);
            }
        };
        return t;
    }();
    return table;
}

class SecretServiceAway final : public SecretStore {
public:
    Result write(const std::string&, std::string_view) override { return Result::Unavailable; }
    Result read(const std::string&, std::string&) override { return Result::Unavailable; }
    Result remove(const std::string&) override { return Result::Ok; }
};

// The folder's name of the file a sync is for.
std::string nameOfSynced(int fd)
{
    char link[512];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link - 1);
    return n > 0 ? std::string(link, std::size_t(n)) : std::string();
}

// main's course from the window's close on; says on standard error what the end kept and what it
// cost, and ends with the status main would end with.
[[noreturn]] void endTheProgram(int syncMs)
{
    appTestApp();
    kvo::test::TempDir home;
    kvo::test::ScopedEnv homeEnv("KAVUNO_HOME", home.path());
    std::atomic<int> syncs{0}, settingsWrites{0};
    setWholeFileCalls({nullptr, [&](int fd) {
                           std::this_thread::sleep_for(std::chrono::milliseconds(syncMs));
                           ++syncs;
                           if (nameOfSynced(fd).find("/kavuno_user.ini.partial") != std::string::npos)
                               ++settingsWrites;
                           return ::fsync(fd);
                       }});
    ScriptedPrompter prompter;
    SecretServiceAway secrets;
    CallLog log;
    FakeLibraryPorts libs(log.calls);
    FakeWindows windows(log);
    FakeShell shell(log);
    auto hub = std::make_unique<CHubWnd>(savingLibraryTable(), prompter, secrets,
                                         HubPorts{libs, windows, shell, [] {
                                                      beginProgramEnd();
                                                      endProcessWithin(2000, 0);
                                                  }});
    hub->create();
    kvo::test::pumpPosted();
    hub->userSettings().viewLayout = 4;
    syncs = 0;
    settingsWrites = 0;

    const auto begun = std::chrono::steady_clock::now();
    hub.reset();
    const int status = writeSettingsLeftAtEnd(0);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);

    const std::string text = settingsTextOnDisk(userSettingsPath());
    int kept = text.find("[User Info-kavuno]") != std::string::npos ? 1 : 0;
    kept += text.find("[User Info-Comm]") != std::string::npos ? 1 : 0;
    for (int i = 0; i < kServerRecords; ++i)
        kept += text.find("\nValue_" + std::to_string(i) + "=") != std::string::npos ? 1 : 0;
    std::fprintf(stderr,
                 "end with %d ms syncs: %d syncs, %d writes of the settings file, %lld ms; kept %d of %d keys; "
                 "the user's settings on the disk before the libraries' clean-up: %s\n",
                 syncMs, syncs.load(), settingsWrites.load(), static_cast<long long>(ms.count()), kept,
                 kServerRecords + 2, settingsOnDiskBeforeWaiting ? "yes" : "no");
    std::fflush(stderr);
    ::_exit(status);
}

class SlowDiskEnd : public ::testing::TestWithParam<int> {};

TEST_P(SlowDiskEnd, KeepsEveryKeyInOneWritePerFlush)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int syncMs = GetParam();
    const auto figure = [](const std::string& said) {
        std::printf("%s", said.c_str());
        return true;
    };
    EXPECT_EXIT(
        {
            ::alarm(30);
            endTheProgram(syncMs);
        },
        ::testing::ExitedWithCode(0),
        ::testing::AllOf(::testing::Truly(figure),
                         // One write as the end begins (the user's settings), one of everything
                         // the libraries saved on their way out.
                         ::testing::HasSubstr(" 2 writes of the settings file"), ::testing::HasSubstr("kept 22 of 22 keys"),
                         ::testing::HasSubstr("before the libraries' clean-up: yes")));
}

INSTANTIATE_TEST_SUITE_P(SyncTimes, SlowDiskEnd, ::testing::Values(0, 100),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "ms"; });

} // namespace
} // namespace kvo::app::test
