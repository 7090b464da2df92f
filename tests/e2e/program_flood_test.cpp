// A user flooded through the directory server: by an honest one, refusals of his messages, short
// messages and invitations pushed one after another at the real program, which must stay bounded
// in memory, show a bounded number of boxes side by side, and go on answering ($KVO_FLOOD_COUNT
// sets how many of each: a hundred in a test run, 10,000 by hand); by a busy or hostile one,
// seconds of pushes of mixed kinds that the program answers with requests of its own.
#include "kvo/testing/child_process.h"
#include "fake_community.h"
#include "fake_directory.h"

#include "kvo/ini.h"
#include "kvo/outside_boxes.h"
#include "kvo/server_protocol.h"
#include "kvo/testing/loopback.h"
#include "kvo/testing/process_memory.h"
#include "kvo/testing/program_client.h"
#include "kvo/testing/program_steps.h"
#include "kvo/testing/temp_dir.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>
#include <signal.h>

namespace kvo::e2e {
using namespace kvo::test;
namespace {

using kvo::test::has;
using kvo::test::ProgramClient;
using kvo::test::processMemory;

int floodCount()
{
    const char* value = std::getenv("KVO_FLOOD_COUNT");
    // By default fewer frames in all than the server kernel lets wait for the user interface
    // (1024), so that a test run never depends on how fast this machine's program takes them.
    return value ? std::max(1, std::atoi(value)) : 100;
}

// The real program, logged in as "mira" through the directory fake and at its main panel. Each
// test gives it its own loopback block.
class ProgramFlood : public ::testing::Test {
protected:
    kvo::test::TempDir home;
    fake::FakeDirectory server;
    fake::CommunityDirectory directory{server};
    std::unique_ptr<ChildProcess> kavuno;
    std::unique_ptr<ProgramClient> program;
    // When the announcement was asked to close: the program's saving of the server list, and
    // its time budget, start after that.
    std::chrono::steady_clock::time_point announcementClosing;

    void TearDown() override
    {
        if (kavuno)
            kavuno->kill9();
        server.stop();
    }

    // whileSaving runs once the announcement is closed, while the server list is saved and
    // before the main panel opens.
    void startLoggedIn(const std::string& serverIp, const std::string& clientIp,
                       const std::function<void()>& whileSaving = {})
    {
        directory.seedDemo();
        directory.addUser("mira", "tea", "Mira");
        ::setenv("KAVUNO_BIND_ADDRESS", serverIp.c_str(), 1);
        ASSERT_TRUE(server.start(serverIp + ":0"));

        std::filesystem::create_directories(home.path() + "/system/config");
        std::ofstream(home.path() + "/system/config/kavuno_server.ini") << "[Init]\nserver 1=Fake," << server.address() << "\n";
        const std::string preload = kvo::test::testBuildDir() + "/lib/libkvo_program_control.so";
        ASSERT_TRUE(std::filesystem::exists(preload)) << preload;
        kavuno = std::make_unique<ChildProcess>("kavuno", std::vector<std::string>{},
                                                kvo::test::programEnvironment(home.path(), clientIp));
        program = std::make_unique<ProgramClient>(*kavuno);
        ASSERT_TRUE(program->started());
        ASSERT_EQ(typeLogin(*program, "mira", "tea"), "");
        ASSERT_TRUE(program->until("status", {}, has("announcement"), 30000));
        announcementClosing = std::chrono::steady_clock::now();
        ASSERT_EQ(closeAnnouncement(*program), "");
        if (whileSaving) {
            ASSERT_NO_FATAL_FAILURE(whileSaving());
        }
        ASSERT_EQ(waitForPanel(*program), "");
        // Only the flood's boxes open from here on.
        ASSERT_EQ(readLoginNotices(*program), "");
    }
};

TEST_F(ProgramFlood, RefusalsMessagesAndInvitationsLeaveTheProgramBoundedAndAnswering)
{
    const int count = floodCount();
    ASSERT_NO_FATAL_FAILURE(startLoggedIn(kvo::test::loopbackAddress(44, 1), kvo::test::loopbackAddress(44, 2)));
    ChildProcess& kavuno = *this->kavuno;
    ProgramClient& program = *this->program;
    const long before = processMemory(kavuno.pid()).residentKb;

    // The server pushes what other users sent: each refusal, invitation and message as its own
    // frame, in order, the last message from "end". Every hundred frames the program is asked
    // for its state: it answers meanwhile, and the server never sends faster than it reads.
    long slowestMs = 0;
    int pushed = 0;
    auto push = [&](const ServerFrame& frame) {
        if (!directory.pushTo("mira", frame)) {
            ADD_FAILURE() << "push " << pushed << " not sent; the program "
                          << (::kill(kavuno.pid(), 0) == 0 ? "runs" : "is gone");
            return false;
        }
        if (++pushed % 100 != 0)
            return true;
        const auto asked = std::chrono::steady_clock::now();
        const bool answered = program.call("status").value("ok").toBool();
        slowestMs = std::max<long>(slowestMs, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now() - asked).count());
        return answered;
    };
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(push(fake::makeFrame(0x0D, 6, {"2026-12-13", "r" + std::to_string(i), "Rno"}))) << i;
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(push(fake::makeFrame(0x53, 6, {"i" + std::to_string(i), "1", "1", ""}))) << i;
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(push(fake::makeFrame(0x0D, 6, {"2026-12-13", "m" + std::to_string(i), "Ahello"}))) << i;
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(push(fake::makeFrame(0x0D, 6, {"2026-12-13", "f" + std::to_string(i), "Ffirst"}))) << i;
    ASSERT_TRUE(push(fake::makeFrame(0x0D, 6, {"2026-12-13", "end", "Ahello"})));

    // Every message has been taken when the newest waiting one is the one sent last.
    QJsonObject waiting;
    const bool taken = program.until("dialog.state", {{"title", "Waiting Messages"}}, [&](const QJsonObject& r) {
        waiting = r;
        const QJsonArray dialogs = r.value("dialogs").toArray();
        if (dialogs.isEmpty())
            return false;
        const QJsonArray rows = dialogs[0].toObject().value("rows").toArray();
        return !rows.isEmpty() && rows.last().toArray()[0].toString().startsWith("[end]");
    }, 600000);
    ASSERT_TRUE(taken) << QJsonDocument(waiting).toJson().toStdString();
    const auto [rss, peak] = processMemory(kavuno.pid());
    std::printf("flood of %d each: memory %ld KB before, %ld KB after, peak %ld KB; slowest answer during it %ld ms\n",
                count, before, rss, peak, slowestMs);

    // The boxes from outside stand beside one another, none running a loop inside another, and
    // bounded: at most kOpenBoxes of them and the one notice that counts whose requests were not
    // shown. The read windows are bounded, and the program still answers.
    const QJsonArray boxes = program.call("messageboxes").value("boxes").toArray();
    EXPECT_GE(boxes.size(), 1) << "the flood shows nothing";
    EXPECT_LE(boxes.size(), static_cast<qsizetype>(kvo::kOpenBoxes) + 1) << QJsonDocument(boxes).toJson().toStdString();
    const QJsonArray reads = program.call("dialog.state", {{"title", "Send Message"}}).value("dialogs").toArray();
    EXPECT_LE(reads.size(), 20);
    const QJsonObject list = waiting.value("dialogs").toArray()[0].toObject();
    EXPECT_LE(list.value("rows").toArray().size(), 200);
    EXPECT_LT(peak, 300L * 1024) << "kilobytes at the peak";
    EXPECT_TRUE(program.call("status").value("ok").toBool());
}

int serverFloodMs()
{
    const char* value = std::getenv("KVO_SERVER_FLOOD_MS");
    return value ? std::max(100, std::atoi(value)) : 5000;
}

// A directory server pushes for seconds, as fast as the program reads, pushes of mixed kinds,
// among them connect-back requests that the program answers with an address query of its own,
// whose reply comes behind every push sent before it. The program answers soon after the
// flood, stays bounded, and either keeps the server (a later connect-back is still asked
// about) or gives it up and ends as on every loss of the server. $KVO_SERVER_FLOOD_MS sets the flood's length (5 s).
TEST_F(ProgramFlood, PushesThatMakeTheProgramAskLeaveItAnsweringWithTheServerKeptOrTold)
{
    using namespace kvo::server;
    ASSERT_NO_FATAL_FAILURE(startLoggedIn(kvo::test::loopbackAddress(44, 3), kvo::test::loopbackAddress(44, 4)));
    const auto session = directory.sessionOf("mira");
    ASSERT_TRUE(session);
    const long before = processMemory(kavuno->pid()).residentKb;

    std::mt19937 random(43);
    auto next = [&](std::size_t i) {
        const std::string n = std::to_string(i % 50);
        switch (random() % 5) {
        case 0:
        case 1: return fake::makeFrame(PUSH_CONNECT_BACK.code, PUSH_CONNECT_BACK.sub, {"ghost" + n});
        case 2: return fake::makeFrame(PUSH_FRIEND_LOGIN.code, PUSH_FRIEND_LOGIN.sub, {"pal" + std::to_string(i % 5)});
        case 3: return fake::makeFrame(PUSH_FRIEND_LOGOUT.code, PUSH_FRIEND_LOGOUT.sub, {"pal" + std::to_string(i % 5)});
        default: return fake::makeFrame(PUSH_ACSRY_IGNORED_20.code, PUSH_ACSRY_IGNORED_20.sub, {"segment" + n});
        }
    };
    const std::size_t sent = server.floodFor(next, std::chrono::milliseconds(serverFloodMs()), *session);
    const auto floodEnd = std::chrono::steady_clock::now();
    const QJsonObject answer = program->call("status", {}, 30000);
    const long answerMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - floodEnd).count();
    if (!answer.value("ok").toBool()) {
        // The server was given up as flooding: the program ends as on every loss of the server,
        // with its settings written.
        const int status = kavuno->waitForExit(30000);
        std::printf("the server was lost after a flood of %zu pushes: the program ended with status %d\n", sent, status);
        EXPECT_EQ(status, 0) << "no answer after the flood of " << sent << " pushes, and no end";
        return;
    }
    const auto [rss, peak] = processMemory(kavuno->pid());
    std::printf("server flood of %zu pushes in %d ms: answered %ld ms after it; memory %ld KB before, %ld KB after, "
                "peak %ld KB\n", sent, serverFloodMs(), answerMs, before, rss, peak);
    EXPECT_LT(peak, 200L * 1024) << "kilobytes at the peak";

    // Lost: the server gave the program up as flooding, so it told the user and ends, as on every
    // loss of the server (the notice goes with it, so the control channel's word that it was shown
    // is what tells). The session is gone then, and nothing can be pushed to it.
    const auto toldLost = [&] {
        return !kavuno->linesMatching([](const QJsonObject& line) {
            return line.value("event").toString() == "box shown" && line.value("text").toString() == "Disconnected from server.";
        }).empty();
    };
    const auto endsAsLost = [&] {
        std::printf("the server was lost, and the user told\n");
        EXPECT_EQ(kavuno->waitForExit(30000), 0) << "the program did not end on the loss of the server";
        EXPECT_TRUE(toldLost()) << "the user was not told the server was lost";
    };
    if (toldLost()) {
        endsAsLost();
        return;
    }
    // Kept: the backlog is worked off, and a connect-back sent now is still asked about.
    std::atomic<bool> asked{false};
    server.addObserver([&](const fake::FakeDirectory::Event& event) {
        if (event.kind == fake::FakeDirectory::Event::Kind::Request && event.frame->code == 0x1A &&
            fake::frameFields(*event.frame) == std::vector<std::string>{"probe"})
            asked = true;
    });
    if (!directory.pushTo("mira", fake::makeFrame(PUSH_CONNECT_BACK.code, PUSH_CONNECT_BACK.sub, {"probe"}))) {
        // Given up after the answer above: lost after all.
        endsAsLost();
        return;
    }
    std::printf("the server was kept\n");
    EXPECT_TRUE(program->until("status", {}, [&](const QJsonObject&) { return asked.load(); }, 60000));
}

// A server that takes 1.5 s over each server list request, with a hundred servers on its list.
// The program saves the list after the announcement, asking for it again for each entry: it
// answers between the steps, starts no step once its 5 s budget is spent, keeps the entries
// that came, and goes on with the login only then.
TEST_F(ProgramFlood, ASlowServerListLeavesTheProgramAnsweringAndEndsAtItsBudget)
{
    constexpr uint8_t kServerList = 0x47;
    constexpr long kReplyMs = 1500;
    // The program's own budget for the saving.
    constexpr long kBudgetMs = 5000;
    std::vector<std::string> fields;
    for (int i = 1; i <= 100; ++i)
        for (const std::string& field : {std::to_string(i), "Server " + std::to_string(i), "127.44.0.5:" + std::to_string(4000 + i)})
            fields.push_back(field);
    struct Request {
        uint8_t code;
        std::chrono::steady_clock::time_point at;
    };
    std::mutex mutex;
    std::vector<Request> asked;
    server.addObserver([&](const fake::FakeDirectory::Event& event) {
        if (event.kind != fake::FakeDirectory::Event::Kind::Request)
            return;
        std::lock_guard lock(mutex);
        asked.push_back({event.frame->code, std::chrono::steady_clock::now()});
    });
    server.setReply(kServerList, 1, 1, fields, kReplyMs);
    // The first request of the login's rest: the first after the saving's first that is not the
    // saving's own.
    auto followUp = [&]() -> std::optional<Request> {
        std::lock_guard lock(mutex);
        const auto first = std::find_if(asked.begin(), asked.end(), [&](const Request& r) { return r.code == kServerList; });
        const auto next = std::find_if(first, asked.end(), [&](const Request& r) { return r.code != kServerList; });
        return next == asked.end() ? std::nullopt : std::optional<Request>(*next);
    };
    // Status is asked every 100 ms while the list is saved, until the main panel opens: the gaps
    // between its answers show how long the program was held.
    const std::string file = home.path() + "/system/config/kavuno_server.ini";
    long slowestMs = 0;
    ASSERT_NO_FATAL_FAILURE(startLoggedIn(kvo::test::loopbackAddress(44, 5), kvo::test::loopbackAddress(44, 6), [&] {
        auto last = std::chrono::steady_clock::now();
        ASSERT_TRUE(program->until("status", {}, [&](const QJsonObject& r) {
            const auto now = std::chrono::steady_clock::now();
            slowestMs = std::max<long>(slowestMs, std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count());
            last = now;
            return r.value("panel").toBool();
        }, 60000));
    }));
    ASSERT_TRUE(program->until("status", {}, [&](const QJsonObject&) { return followUp().has_value(); }, 30000))
        << "the login did not go on after the server list";
    const Request next = *followUp();
    long listRequests = 0;
    {
        std::lock_guard lock(mutex);
        listRequests = std::count_if(asked.begin(), asked.end(), [&](const Request& r) { return r.code == kServerList; });
    }
    const long untilFollowUpMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(next.at - announcementClosing).count();
    std::printf("server list at %ld ms a reply: %ld server list requests, the login went on %ld ms after the "
                "announcement closed; longest gap between answers meanwhile %ld ms\n",
                kReplyMs, listRequests, untilFollowUpMs, slowestMs);

    // Each step waits for its reply: a step begun before the budget was spent starts at least a
    // reply after the one before it, so no more than this many can have begun.
    EXPECT_GE(listRequests, 1);
    EXPECT_LE(listRequests, (kBudgetMs + kReplyMs - 1) / kReplyMs) << "steps begun after the budget was spent";
    // Not cut short either: the login goes on only once the budget is spent (the clocks count
    // whole milliseconds).
    EXPECT_GE(untilFollowUpMs, kBudgetMs - 2) << "the saving ended before its budget";
    // Every entry that came was kept, and none after them.
    for (long i = 1; i <= listRequests; ++i)
        EXPECT_EQ(getProfileString("Init", "server " + std::to_string(i), "", file),
                  "Server " + std::to_string(i) + ",127.44.0.5:" + std::to_string(4000 + i));
    EXPECT_EQ(getProfileString("Init", "server " + std::to_string(listRequests + 1), "", file), "");
    // One step waits for one reply and the program answers between steps: it is never held for
    // two replies, let alone for the whole save.
    EXPECT_GT(slowestMs, 0);
    EXPECT_LT(slowestMs, scaledWait(2 * kReplyMs).count()) << "the program did not answer for " << slowestMs << " ms";
}

} // namespace
} // namespace kvo::e2e
