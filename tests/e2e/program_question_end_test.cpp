// The server goes while the user's own question stands: the board asks whether to save its
// unsaved drawing (because the user accepted an invitation, or chose File > Exit), and the user
// reads "Disconnected from server." and clicks its OK before he answers the board. The program
// ends, as it does whenever the server goes, with status 0, asking nothing more, its settings
// written; the drawing the board asked about is kept in a recovery file.
// Clients bind 127.73.L.x in the process's lane L.
#include "program_texts.h"
#include "fake_community.h"
#include "fake_directory.h"

#include "kvo/drawing/drawing_store.h"
#include "kvo/server_protocol.h"
#include "kvo/testing/child_process.h"
#include "kvo/testing/loopback.h"
#include "kvo/testing/program_client.h"
#include "kvo/testing/program_steps.h"
#include "kvo/testing/temp_dir.h"
#include "recovered_boards.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kvo::e2e {
using namespace kvo::test;
namespace {

constexpr int kBlock = 73;
constexpr int kLobby = 1;
constexpr int kMeeting = 5;
constexpr const char* kSaveQuestion = "Do you want to save the current file(noname.wbd) ?";
constexpr const char* kServerGone = "Disconnected from server.";

using kvo::e2e::objectKindsIn;
using kvo::e2e::recoveryFiles;

// How the board comes to ask its question.
enum class Asker { Invitation, Exit };

struct Case {
    const char* name;
    Asker asker;
};

class QuestionStandingEnd : public ::testing::TestWithParam<Case> {};

TEST_P(QuestionStandingEnd, EndsWithStatusZeroAndKeepsTheBoardAskedAbout)
{
    const Case c = GetParam();
    kvo::test::TempDir home;
    fake::FakeDirectory server;
    fake::CommunityDirectory directory(server);
    directory.seedDemo();
    directory.addUser("cid", "pass", "Cid");
    fake::CommunityDirectory::Room meeting;
    meeting.topRoom = kLobby;
    meeting.index = kMeeting;
    meeting.name = "Meeting";
    meeting.captain = meeting.creator = "ann";
    directory.addRoom(meeting);
    ::setenv("KAVUNO_BIND_ADDRESS", loopbackAddress(kBlock, 1).c_str(), 1);
    ASSERT_TRUE(server.start(loopbackAddress(kBlock, 1) + ":0"));

    std::filesystem::create_directories(home.path() + "/system/config");
    std::ofstream(home.path() + "/system/config/kavuno_server.ini") << "[Init]\nserver 1=Fake," << server.address() << "\n";
    ChildProcess process("kavuno", {}, programEnvironment(home.path(), loopbackAddress(kBlock, 2)));
    ProgramClient cid(process);
    ASSERT_TRUE(cid.started());
    ASSERT_EQ(logIn(cid, "cid", "pass"), "");
    ASSERT_EQ(readLoginNotices(cid), "");
    ASSERT_EQ(enterTopRoom(cid), "");

    // A rectangle on the board, not saved.
    ASSERT_TRUE(cid.call("board.open").value("ok").toBool());
    ASSERT_TRUE(cid.call("board.tool", {{"tool", "Rectangle"}}).value("ok").toBool());
    ASSERT_TRUE(cid.call("board.drag", {{"points", QJsonArray{QJsonArray{60, 60}, QJsonArray{140, 120}, QJsonArray{220, 180}}}})
                    .value("ok")
                    .toBool());

    // The settings the program writes when it ends: absent until then.
    const std::string settings = home.path() + "/system/config/kavuno_user.ini";
    ASSERT_EQ(fileText(settings).find("Value="), std::string::npos);

    // The board asks its question, and it stands.
    QJsonObject last;
    if (c.asker == Asker::Invitation) {
        ASSERT_TRUE(directory.pushTo("cid", fake::makeFrame(kvo::server::PUSH_INVITATION.code, kvo::server::PUSH_INVITATION.sub,
                                                            {"ann", std::to_string(kLobby), std::to_string(kMeeting), "9999"})));
        ASSERT_TRUE(cid.until("box.answer", {{"text", "(ann) invites you. Will you accept?"}, {"button", "yes"}},
                              [](const QJsonObject& a) { return a.value("ok").toBool(); }, 30000, &last))
            << jsonLine(last);
    } else {
        ASSERT_TRUE(cid.until("board.menu", {{"menu", "File"}, {"item", "Exit(&X)"}},
                              [](const QJsonObject& a) { return a.value("ok").toBool(); }, 30000, &last))
            << jsonLine(last);
    }
    ASSERT_TRUE(cid.until("messageboxes", {}, [&](const QJsonObject&) { return boxesSaying(cid, kSaveQuestion) == 1; },
                          30000, &last))
        << "the board did not ask: " << jsonLine(last);

    // The server goes. The program hears it first and ends as on every loss of the server, while
    // the board's question stands; the user may still read why and click OK on the notice as it
    // goes (whether his click comes in time is his, not the test's).
    ASSERT_TRUE(server.close());
    cid.until("box.answer", {{"text", kServerGone}, {"button", "ok"}},
              [](const QJsonObject& a) { return a.value("ok").toBool(); }, 5000, &last);

    const long ms = msUntilGone(process, std::chrono::steady_clock::now(), 10000);
    if (ms < 0)
        ADD_FAILURE() << "still running, with " << boxesSaying(cid, kSaveQuestion) << " save questions standing";
    const int status = process.waitForExit(5000);
    std::printf("%s: exit status %d after %ld ms\n", c.name, status, ms);
    EXPECT_EQ(status, 0) << "ended by a crash, or not at all";
    EXPECT_NE(fileText(settings).find("Value="), std::string::npos) << "no settings written";
    const std::vector<std::string> recovered = recoveryFiles(home.path());
    ASSERT_EQ(recovered.size(), 1u) << "the board asked about was lost";
    EXPECT_EQ(objectKindsIn(recovered[0]), std::vector<int>{kvo::wboard::KIND_RECTANGLE}) << recovered[0];
    server.stop();
}

INSTANTIATE_TEST_SUITE_P(EachQuestion, QuestionStandingEnd,
                         ::testing::Values(Case{"the invitation's save question", Asker::Invitation},
                                           Case{"File Exit's save question", Asker::Exit}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return info.param.asker == Asker::Invitation ? std::string("Invitation") : std::string("Exit");
                         });

} // namespace
} // namespace kvo::e2e
