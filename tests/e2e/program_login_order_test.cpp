// The real program's login as the directory server sees it: after the announcement the program
// saves the server list, asking the server for it again for each entry, and only then sends the
// rest of the login (user status, friend alarms and lists, invitation setting, mail count, own
// addresses, top rooms), in that order, whatever the length of the list and however slowly the
// server answers it; and a termination signal while the server is slow ends it at once.
#include "kvo/testing/child_process.h"
#include "fake_community.h"
#include "fake_directory.h"

#include "kvo/ini.h"
#include "kvo/testing/loopback.h"
#include "kvo/testing/program_client.h"
#include "kvo/testing/program_steps.h"
#include "kvo/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace kvo::e2e {
using namespace kvo::test;
namespace {

using kvo::test::has;
using kvo::test::ProgramClient;

constexpr uint8_t kServerList = 0x47;
constexpr uint8_t kTopRoomList = 0x4B;
// What follows the saving, in the login's order.
const std::vector<uint8_t> kFollowUp = {
    0x16, // user status
    0x66, // friend alarm on
    0x67, // friend list
    0x68, // online friends
    0x55, // invitation setting
    0x1D, // mail count
    0x1A, // own addresses
    kTopRoomList,
};

struct ListCase {
    const char* name;
    int servers;
    uint32_t replyMs;  // how long the server takes over each server list request
    int listRequests;  // how many the saving makes; 0: ended by its budget
};

std::string hexCodes(const std::vector<uint8_t>& codes)
{
    std::string text;
    for (uint8_t code : codes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X ", code);
        text += hex;
    }
    return text;
}

void PrintTo(const ListCase& c, std::ostream* out) { *out << c.name; }

class ProgramLogin : public ::testing::Test {
protected:
    kvo::test::TempDir home;
    fake::FakeDirectory server;
    fake::CommunityDirectory directory{server};
    std::unique_ptr<ChildProcess> kavuno;

    void TearDown() override
    {
        if (kavuno)
            kavuno->kill9();
        server.stop();
    }

    // The real program with the control channel, its server list naming the fake alone.
    void startProgram()
    {
        ::setenv("KAVUNO_BIND_ADDRESS", kvo::test::loopbackAddress(250, 1).c_str(), 1);
        ASSERT_TRUE(server.start(kvo::test::loopbackAddress(250, 1) + ":0"));
        std::filesystem::create_directories(home.path() + "/system/config");
        std::ofstream(home.path() + "/system/config/kavuno_server.ini") << "[Init]\nserver 1=Fake," << server.address() << "\n";
        const std::string preload = kvo::test::testBuildDir() + "/lib/libkvo_program_control.so";
        ASSERT_TRUE(std::filesystem::exists(preload)) << preload;
        kavuno = std::make_unique<ChildProcess>("kavuno", std::vector<std::string>{},
                                                kvo::test::programEnvironment(home.path(), kvo::test::loopbackAddress(250, 2)));
    }

    // The codes of the requests the program sent, in order.
    std::vector<uint8_t> requestCodes() const
    {
        std::vector<uint8_t> codes;
        for (const ServerFrame& frame : server.requests())
            codes.push_back(frame.code);
        return codes;
    }
};

class ProgramLoginOrder : public ProgramLogin, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ProgramLoginOrder, TheServerListIsSavedBeforeTheRestOfTheLogin)
{
    const ListCase& c = GetParam();
    directory.seedDemo();
    directory.addUser("mira", "tea", "Mira");
    std::vector<std::string> fields;
    std::vector<std::vector<std::string>> triples;
    for (int i = 1; i <= c.servers; ++i) {
        triples.push_back({std::to_string(i), "Server " + std::to_string(i), "127.250.0.9:" + std::to_string(4000 + i)});
        fields.insert(fields.end(), triples.back().begin(), triples.back().end());
    }
    if (c.servers == 0 || c.replyMs > 0)
        server.setReply(kServerList, 1, 3, fields, c.replyMs);
    else
        directory.setServerList(triples);

    const std::string listFile = home.path() + "/system/config/kavuno_server.ini";
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ProgramClient program(*kavuno);
    ASSERT_TRUE(program.started());
    ASSERT_EQ(typeLogin(program, "mira", "tea"), "");
    ASSERT_EQ(closeAnnouncement(program), "");
    // The program answers throughout; the login has ended when the top rooms were asked for (and,
    // with a list that comes whole, every entry).
    ASSERT_TRUE(program.until("status", [&](const QJsonObject& r) {
        const std::vector<uint8_t> codes = requestCodes();
        return r.value("panel").toBool() && std::find(codes.begin(), codes.end(), kTopRoomList) != codes.end() &&
               std::count(codes.begin(), codes.end(), kServerList) >= c.listRequests;
    }, 60000));

    // From the first request of the saving or the follow-up to the top rooms, as text.
    const std::vector<uint8_t> codes = requestCodes();
    const auto first = std::find_if(codes.begin(), codes.end(), [](uint8_t code) {
        return code == kServerList || std::find(kFollowUp.begin(), kFollowUp.end(), code) != kFollowUp.end();
    });
    const auto last = std::find(first, codes.end(), kTopRoomList);
    const auto listRequests = std::count(codes.begin(), codes.end(), kServerList);
    std::vector<uint8_t> expected(static_cast<std::size_t>(listRequests), kServerList);
    expected.insert(expected.end(), kFollowUp.begin(), kFollowUp.end());
    EXPECT_EQ(hexCodes({first, last == codes.end() ? last : last + 1}), hexCodes(expected)) << c.name;
    if (c.listRequests > 0) {
        EXPECT_EQ(listRequests, c.listRequests) << c.name;
    } else {
        // Ended by its budget, well before the last entry.
        EXPECT_GE(listRequests, 2) << c.name;
        EXPECT_LT(listRequests, c.servers) << c.name;
    }
    // What the saving stored: the entries that came, and the list the program started with where
    // the server had none.
    EXPECT_EQ(getProfileString("Init", "server 1", "", listFile),
              c.servers > 0 ? "Server 1,127.250.0.9:4001" : "Fake," + server.address())
        << c.name;
    if (c.listRequests > 0 && c.servers > 0) {
        EXPECT_EQ(getProfileString("Init", "server " + std::to_string(c.servers), "", listFile),
                  "Server " + std::to_string(c.servers) + ",127.250.0.9:" + std::to_string(4000 + c.servers))
            << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Lists, ProgramLoginOrder,
                         ::testing::Values(ListCase{"NoServers", 0, 0, 1}, ListCase{"TwoServers", 2, 0, 3},
                                           ListCase{"SixtyServers", 60, 0, 61},
                                           ListCase{"SlowServer", 60, 1500, 0}),
                         [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

// A termination signal while the program waits on a slow server: it ends at once, with status 0,
// whether the login itself or the saving of the server list (3 s an answer) is waiting.
struct EndCase {
    const char* name;
    bool duringLogin; // else during the server list's saving
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class ProgramLoginEnd : public ProgramLogin, public ::testing::WithParamInterface<EndCase> {};

TEST_P(ProgramLoginEnd, ASignalWhileTheServerIsSlowEndsTheProgramAtOnce)
{
    const EndCase& c = GetParam();
    directory.seedDemo();
    directory.addUser("mira", "tea", "Mira");
    if (c.duringLogin) {
        server.clearHandler(0x0B, 1);
    } else {
        std::vector<std::string> fields;
        for (int i = 1; i <= 60; ++i)
            for (const std::string& field : std::vector<std::string>{std::to_string(i), "Server " + std::to_string(i), "127.250.0.9:4001"})
                fields.push_back(field);
        server.setReply(kServerList, 1, 3, fields, 3000);
    }
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ProgramClient program(*kavuno);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.until("status", has("login"), 30000));
    const uint8_t awaited = c.duringLogin ? 0x0B : kServerList;
    if (c.duringLogin) {
        program.process().send(R"({"id":9999,"cmd":"login","user":"mira","password":"tea"})");
    } else {
        ASSERT_EQ(typeLogin(program, "mira", "tea"), "");
        ASSERT_EQ(closeAnnouncement(program), "");
    }
    // The request the program now waits on has reached the server.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto asked = [&] {
        const std::vector<uint8_t> codes = requestCodes();
        return std::find(codes.begin(), codes.end(), awaited) != codes.end();
    };
    while (!asked() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(asked()) << c.name << ": the program never asked";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    const auto [status, tookMs] = endWith(*kavuno, SIGTERM, 2000);
    EXPECT_EQ(status, 0) << c.name << ": not ended within 2 s of the signal, or by a crash (" << tookMs << " ms)";
}

INSTANTIATE_TEST_SUITE_P(Slow, ProgramLoginEnd,
                         ::testing::Values(EndCase{"DuringTheLogin", true}, EndCase{"DuringTheServerListSave", false}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace kvo::e2e
