// The display goes away under the real program: the user logs out, the X server ends, a
// forwarded display drops. The toolkit then ends the process from inside its own loop; the
// program must be gone within 2 s, leave its one-copy lock free for the next start, and the
// member it shared a room with must see it leave. What a signal keeps is kept here too: the
// settings, and an unsaved board in a recovery file. However it ends (the display gone, a signal,
// the panel's Exit or the main window closed), the server hears the user leave the room and log
// out, whether or not it answers, and the program is gone within 2 s: friends and members must
// not go on seeing him there, and a silent server holds no end up.
// The program under test runs on its own Xvfb; the other member stays offscreen. Clients bind
// 127.251.L.x, L the process's lane.
#include "program_texts.h"
#include "kvo/testing/child_process.h"
#include "fake_community.h"
#include "fake_directory.h"

#include "kvo/server_protocol.h"
#include "kvo/testing/loopback.h"
#include "kvo/testing/program_client.h"
#include "kvo/testing/program_steps.h"
#include "kvo/testing/temp_dir.h"
#include "kvo/testing/x_display.h"

#include <QJsonArray>
#include <QJsonDocument>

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
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <sys/wait.h>

namespace kvo::e2e {
using namespace kvo::test;
namespace {

using kvo::test::has;
using kvo::test::jsonLine;
using kvo::test::ProgramClient;

// One program folder (its settings, its server list, its lock's folder) on one address.
class Member {
public:
    Member(const std::string& serverAddress, std::string address) : address_(std::move(address))
    {
        std::filesystem::create_directories(home() + "/system/config");
        std::ofstream(home() + "/system/config/kavuno_server.ini") << "[Init]\nserver 1=Fake," << serverAddress << "\n";
    }
    const std::string& home() const { return dir_.path(); }
    std::string settingsPath() const { return home() + "/system/config/kavuno_user.ini"; }

    // The program with the control channel loaded, on the display named (offscreen when empty).
    std::unique_ptr<ChildProcess> start(const std::string& display = {}) const
    {
        std::map<std::string, std::string> env = kvo::test::programEnvironment(home(), address_);
        if (!display.empty()) {
            env["QT_QPA_PLATFORM"] = "xcb";
            env["DISPLAY"] = display;
        }
        return std::make_unique<ChildProcess>("kavuno", std::vector<std::string>{}, env);
    }

    // Every recovery file the program wrote under its folder.
    std::vector<std::string> recoveryFiles() const
    {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home()))
            if (entry.path().filename().string().find(".recovered") != std::string::npos)
                found.push_back(entry.path().string());
        return found;
    }

private:
    kvo::test::TempDir dir_;
    std::string address_;
};

// Whether the program's room shows the user connected in one of its slots.
bool showsConnected(ProgramClient& program, const char* user)
{
    for (const QJsonValue& s : program.call("panes").value("slots").toArray())
        if (s.toObject().value("connected").toBool() && s.toObject().value("userId").toString() == user)
            return true;
    return false;
}

// The directory with mira and otto, who may both enter the room "Meeting" of the first top room,
// started on the scenario's loopback block.
void startWithMeeting(fake::FakeDirectory& server, fake::CommunityDirectory& directory, const char* captain)
{
    directory.seedMeetingOfTwo(captain);
    ::setenv("KAVUNO_BIND_ADDRESS", kvo::test::loopbackAddress(251, 1).c_str(), 1);
    ASSERT_TRUE(server.start(kvo::test::loopbackAddress(251, 1) + ":0"));
}

enum class Work { Nothing, UnsavedBoard };

class ProgramDisplayLoss : public ::testing::TestWithParam<Work> {};

TEST_P(ProgramDisplayLoss, EndsWithinTwoSecondsFreesTheLockAndLeavesTheRoom)
{
    const Work work = GetParam();
    kvo::test::XDisplay display;
    ASSERT_TRUE(display.running()) << "no Xvfb";
    fake::FakeDirectory server;
    fake::CommunityDirectory directory(server);
    ASSERT_NO_FATAL_FAILURE(startWithMeeting(server, directory, "mira"));

    const Member mira(server.address(), kvo::test::loopbackAddress(251, 2));
    const Member otto(server.address(), kvo::test::loopbackAddress(251, 3));
    auto miraProcess = mira.start(display.name());
    auto ottoProcess = otto.start();
    ProgramClient onDisplay(*miraProcess), other(*ottoProcess);
    ASSERT_TRUE(onDisplay.started());
    ASSERT_TRUE(other.started());
    ASSERT_EQ(logIn(onDisplay, "mira", "tea"), "");
    ASSERT_EQ(logIn(other, "otto", "rye"), "");
    ASSERT_EQ(enterRoom(onDisplay, "Meeting"), "");
    ASSERT_EQ(enterRoom(other, "Meeting"), "");
    ASSERT_TRUE(other.until("panes", [&](const QJsonObject&) { return showsConnected(other, "mira"); }, 60000))
        << "mira never joined otto";
    if (work == Work::UnsavedBoard) {
        ASSERT_TRUE(onDisplay.call("board.open").value("ok").toBool());
        ASSERT_TRUE(onDisplay.call("board.tool", {{"tool", "Rectangle"}}).value("ok").toBool());
        const QJsonArray points{QJsonArray{60, 60}, QJsonArray{140, 120}, QJsonArray{220, 180}};
        ASSERT_TRUE(onDisplay.call("board.drag", {{"points", points}}).value("ok").toBool());
    }
    ASSERT_EQ(fileText(mira.settingsPath()).find("Value="), std::string::npos);

    // The X server ends as at a logout: every client's connection breaks.
    const auto lost = std::chrono::steady_clock::now();
    display.stop();
    const long ms = msUntilGone(*miraProcess, lost, 2000);
    std::printf("display lost%s: the program was gone after %ld ms\n",
                work == Work::UnsavedBoard ? " with an unsaved board" : "", ms);
    ASSERT_GE(ms, 0) << "still running 2 s after its display went";
    // The toolkit's own status, not a crash's.
    EXPECT_EQ(miraProcess->finish(100), 1) << "ended by a crash";

    EXPECT_NE(fileText(mira.settingsPath()).find("Value="), std::string::npos) << "no settings written";
    if (work == Work::UnsavedBoard) {
        const std::vector<std::string> recovered = mira.recoveryFiles();
        ASSERT_EQ(recovered.size(), 1u) << "the drawing was lost";
        EXPECT_GT(std::filesystem::file_size(recovered[0]), 0u);
    } else {
        EXPECT_TRUE(mira.recoveryFiles().empty());
    }
    EXPECT_TRUE(other.until("panes", [&](const QJsonObject&) { return !showsConnected(other, "mira"); }, 30000))
        << "otto still sees mira in the room";
    std::printf("otto saw mira leave %ld ms after the display went\n",
                long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - lost).count()));

    // The lock is free: a new start runs as far as the login, not to the "already running" box.
    auto again = mira.start();
    ProgramClient next(*again);
    ASSERT_TRUE(next.started()) << "a new start did not run";
    EXPECT_TRUE(next.until("status", has("login"), 30000));
    EXPECT_EQ(again->finish(5000), 0);
    EXPECT_EQ(ottoProcess->finish(5000), 0);
    server.stop();
}

enum class End { Signal, DisplayLoss, Exit, WindowClose };

const char* nameOf(End e)
{
    switch (e) {
    case End::Signal:
        return "Sigterm";
    case End::DisplayLoss:
        return "DisplayLost";
    case End::Exit:
        return "Exit";
    case End::WindowClose:
        return "WindowClose";
    }
    return "?";
}
enum class Server { Answers, Silent };

struct EndCase {
    End end;
    Server server;
};

class ProgramEndFromOutside : public ::testing::TestWithParam<EndCase> {};

// The requests (code, first two fields) a client sent from the index-th on.
std::vector<std::string> requestsFrom(const fake::FakeDirectory& server, fake::FakeDirectory::SessionId session,
                                      std::size_t first)
{
    std::vector<std::string> said;
    const std::vector<ServerFrame> requests = server.requests(session);
    for (std::size_t i = first; i < requests.size(); ++i) {
        std::vector<std::string> fields = fake::frameFields(requests[i]);
        fields.resize(2);
        char code[8];
        std::snprintf(code, sizeof code, "0x%02X", unsigned(requests[i].code));
        said.push_back(std::string(code) + " " + fields[0] + " " + fields[1]);
    }
    return said;
}

// Otto enters the meeting room, then mira, and otto's pane shows her connected.
void meetInTheRoom(ProgramClient& mira, ProgramClient& otto)
{
    ASSERT_TRUE(mira.started());
    ASSERT_TRUE(otto.started());
    ASSERT_EQ(logIn(otto, "otto", "rye"), "");
    ASSERT_EQ(enterRoom(otto, "Meeting"), "");
    ASSERT_EQ(logIn(mira, "mira", "tea"), "");
    ASSERT_EQ(enterRoom(mira, "Meeting"), "");
    ASSERT_TRUE(otto.until("panes", [&](const QJsonObject&) { return showsConnected(otto, "mira"); }, 60000))
        << "mira never joined otto";
}

TEST_P(ProgramEndFromOutside, LeavesTheRoomAndLogsOutAndIsGoneWithinTwoSeconds)
{
    const EndCase c = GetParam();
    kvo::test::XDisplay display;
    ASSERT_TRUE(display.running()) << "no Xvfb";
    fake::FakeDirectory server;
    fake::CommunityDirectory directory(server);
    ASSERT_NO_FATAL_FAILURE(startWithMeeting(server, directory, "otto"));

    const Member mira(server.address(), kvo::test::loopbackAddress(251, 2));
    const Member otto(server.address(), kvo::test::loopbackAddress(251, 3));
    auto miraProcess = mira.start(c.end == End::DisplayLoss ? display.name() : std::string());
    auto ottoProcess = otto.start();
    ProgramClient leaving(*miraProcess), other(*ottoProcess);
    ASSERT_NO_FATAL_FAILURE(meetInTheRoom(leaving, other));
    const auto session = directory.sessionOf("mira");
    ASSERT_TRUE(session);
    const std::size_t before = server.requests(*session).size();
    if (c.server == Server::Silent)
        server.setSilent(true);

    // Otto is watched beside mira's end, each against its own bound. A member whose server is
    // silent holds his own user interface up to his exchange bound in the room refresh that a
    // leaving peer brings: that wait is his, and is allowed him on top.
    const int seenBoundMs = c.server == Server::Silent ? 1000 + int(kvo::server::kServerExchangeWait.defaultMs) : 1000;
    const auto ended = std::chrono::steady_clock::now();
    if (c.end == End::Signal) {
        ::kill(miraProcess->pid(), SIGTERM);
    } else if (c.end == End::DisplayLoss) {
        display.stop();
    } else {
        // The user's own end: the panel's Exit button, or the main window's close box.
        const QJsonObject done = c.end == End::Exit ? leaving.call("panel.press", {{"tip", "Exit"}})
                                                    : leaving.call("window.close", {{"class", "CMainPanelWnd"}});
        ASSERT_TRUE(done.value("ok").toBool()) << jsonLine(done);
    }
    bool seenLeaving = false;
    long seenMs = -1;
    std::thread watcher([&] {
        seenLeaving = other.until("panes", [&](const QJsonObject&) { return !showsConnected(other, "mira"); }, seenBoundMs);
        seenMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - ended).count();
    });
    const long goneMs = msUntilGone(*miraProcess, ended, 2000);
    watcher.join();
    std::printf("%s, the server %s: the program was gone after %ld ms, otto saw mira leave after %ld ms\n", nameOf(c.end),
                c.server == Server::Silent ? "silent" : "answering", goneMs, seenMs);
    EXPECT_TRUE(seenLeaving) << "otto still sees mira in the room " << seenMs << " ms after the end";
    ASSERT_GE(goneMs, 0) << "still running 2 s after the end";
    EXPECT_EQ(miraProcess->finish(100), c.end == End::DisplayLoss ? 1 : 0) << "ended by a crash";

    // What the program sent before its connection closed: the room left, then the logout.
    ASSERT_TRUE(server.waitForClientClose(scaledWait(5000), *session)) << "the connection was left open";
    const std::vector<std::string> said = requestsFrom(server, *session, before);
    const auto leave = std::find(said.begin(), said.end(), "0x17 1 0");
    const auto logout = std::find_if(said.begin(), said.end(), [](const std::string& s) { return s.rfind("0x69", 0) == 0; });
    EXPECT_NE(leave, said.end()) << "the room was not left";
    EXPECT_NE(logout, said.end()) << "no logout";
    EXPECT_LT(leave, logout) << "the room is left before the logout";

    EXPECT_EQ(ottoProcess->finish(5000), 0);
    server.stop();
}

// The texts of the message boxes standing open.
std::vector<std::string> boxTexts(ProgramClient& program)
{
    std::vector<std::string> texts;
    for (const QJsonValue& box : program.call("messageboxes").value("boxes").toArray())
        texts.push_back(box.toObject().value("text").toString().toStdString());
    return texts;
}

// How the board's save question at the end is left: answered No, or a signal comes meanwhile, or
// the display goes meanwhile.
enum class Answer { No, Signal, DisplayLoss };

class ExitQuestion : public ::testing::TestWithParam<Answer> {};

// The user ends the program with Exit while his board holds an unsaved drawing, the server
// silent: the board asks whether to save, and while that question stands the room and the
// server hear nothing and the other member still sees him. Answered, the program leaves the
// room and logs out and is gone within 2 s; ended by a signal or by the display's loss instead,
// it keeps the drawing in a recovery file and its settings, as any end from outside does.
TEST_P(ExitQuestion, LeavesOnlyOnceTheBoardsQuestionIsAnswered)
{
    const Answer answer = GetParam();
    fake::FakeDirectory server;
    fake::CommunityDirectory directory(server);
    ASSERT_NO_FATAL_FAILURE(startWithMeeting(server, directory, "otto"));

    const Member mira(server.address(), kvo::test::loopbackAddress(251, 2));
    const Member otto(server.address(), kvo::test::loopbackAddress(251, 3));
    // Her own display, for the case that takes it away.
    std::unique_ptr<kvo::test::XDisplay> display;
    if (answer == Answer::DisplayLoss) {
        display = std::make_unique<kvo::test::XDisplay>();
        ASSERT_TRUE(display->running()) << "no Xvfb";
    }
    auto miraProcess = mira.start(display ? display->name() : std::string());
    auto ottoProcess = otto.start();
    ProgramClient leaving(*miraProcess), other(*ottoProcess);
    ASSERT_NO_FATAL_FAILURE(meetInTheRoom(leaving, other));
    ASSERT_TRUE(leaving.call("board.open").value("ok").toBool());
    ASSERT_TRUE(leaving.call("board.tool", {{"tool", "Rectangle"}}).value("ok").toBool());
    const QJsonArray points{QJsonArray{60, 60}, QJsonArray{140, 120}, QJsonArray{220, 180}};
    ASSERT_TRUE(leaving.call("board.drag", {{"points", points}}).value("ok").toBool());
    for (ProgramClient* p : {&leaving, &other})
        ASSERT_TRUE(p->call("chat.open").value("ok").toBool());
    const auto session = directory.sessionOf("mira");
    ASSERT_TRUE(session);
    const std::size_t before = server.requests(*session).size();
    server.setSilent(true);

    const QJsonObject pressed = leaving.call("panel.press", {{"tip", "Exit"}});
    ASSERT_TRUE(pressed.value("ok").toBool()) << jsonLine(pressed);
    const std::string question = "Do you want to save the current file(noname.wbd) ?";
    QJsonObject last;
    ASSERT_TRUE(leaving.until("messageboxes", [&](const QJsonObject&) {
        const std::vector<std::string> texts = boxTexts(leaving);
        return std::find(texts.begin(), texts.end(), question) != texts.end();
    }, 30000, &last)) << "no save question: " << jsonLine(last);
    // What mira sent the server before she was asked has arrived once her answer to a keep-alive
    // sent now has: it comes after it on her connection.
    const std::size_t keptAlive = server.keepAliveAnswers(*session);
    ASSERT_TRUE(server.sendKeepAlive(*session));
    ASSERT_TRUE(server.waitForKeepAliveAnswers(keptAlive + 1, scaledWait(30000), *session))
        << "mira never answered the keep-alive";
    EXPECT_TRUE(requestsFrom(server, *session, before).empty()) << "the server heard from mira while she was asked";
    // A line otto types now reaches mira only over a link she has not closed; should otto see
    // her go meanwhile, the wait ends there.
    const QJsonObject typed = other.call("chat.type", {{"text", "still here?"}, {"enter", true}});
    ASSERT_TRUE(typed.value("ok").toBool()) << jsonLine(typed);
    bool reached = false;
    leaving.until("chat.find", {{"text", "still here?"}}, [&](const QJsonObject& a) {
        reached = !a.value("found").toArray().isEmpty();
        return reached || !showsConnected(other, "mira");
    }, 30000, &last);
    EXPECT_TRUE(reached) << "otto's line never reached mira: " << jsonLine(last);
    EXPECT_TRUE(showsConnected(other, "mira")) << "otto saw mira go while she was asked";

    const auto asked = std::chrono::steady_clock::now();
    if (answer == Answer::No) {
        const QJsonObject answered = leaving.call("box.answer", {{"text", QString::fromStdString(question)}, {"button", "no"}});
        ASSERT_TRUE(answered.value("ok").toBool()) << jsonLine(answered);
    } else if (answer == Answer::Signal) {
        ::kill(miraProcess->pid(), SIGTERM);
    } else {
        display->stop();
    }
    const long goneMs = msUntilGone(*miraProcess, asked, 2000);
    std::printf("Exit with the board's question %s, the server silent: the program was gone after %ld ms\n",
                answer == Answer::No ? "answered No" : answer == Answer::Signal ? "ended by SIGTERM" : "ended by the display's loss",
                goneMs);
    ASSERT_GE(goneMs, 0) << "still running 2 s after the answer";
    // After the display's loss, the toolkit's own status.
    EXPECT_EQ(miraProcess->finish(100), answer == Answer::DisplayLoss ? 1 : 0) << "ended by a crash";
    EXPECT_EQ(mira.recoveryFiles().size(), answer == Answer::No ? 0u : 1u)
        << (answer == Answer::No ? "a board given up was kept" : "the drawing was lost");
    EXPECT_NE(fileText(mira.settingsPath()).find("Value="), std::string::npos) << "no settings written";

    ASSERT_TRUE(server.waitForClientClose(scaledWait(5000), *session)) << "the connection was left open";
    const std::vector<std::string> said = requestsFrom(server, *session, before);
    const auto leave = std::find(said.begin(), said.end(), "0x17 1 0");
    const auto logout = std::find_if(said.begin(), said.end(), [](const std::string& s) { return s.rfind("0x69", 0) == 0; });
    EXPECT_NE(leave, said.end()) << "the room was not left";
    EXPECT_NE(logout, said.end()) << "no logout";
    EXPECT_LT(leave, logout) << "the room is left before the logout";
    EXPECT_EQ(ottoProcess->finish(5000), 0);
    server.stop();
}

INSTANTIATE_TEST_SUITE_P(EveryAnswer, ExitQuestion, ::testing::Values(Answer::No, Answer::Signal, Answer::DisplayLoss),
                         [](const ::testing::TestParamInfo<Answer>& info) {
                             return info.param == Answer::No ? "AnsweredNo" : info.param == Answer::Signal ? "Signal" : "DisplayLost";
                         });

INSTANTIATE_TEST_SUITE_P(
    EveryEnd, ProgramEndFromOutside,
    ::testing::Values(EndCase{End::Signal, Server::Answers}, EndCase{End::Signal, Server::Silent},
                      EndCase{End::DisplayLoss, Server::Answers}, EndCase{End::DisplayLoss, Server::Silent},
                      EndCase{End::Exit, Server::Answers}, EndCase{End::Exit, Server::Silent},
                      EndCase{End::WindowClose, Server::Answers}, EndCase{End::WindowClose, Server::Silent}),
    [](const ::testing::TestParamInfo<EndCase>& info) {
        return std::string(nameOf(info.param.end)) + (info.param.server == Server::Silent ? "SilentServer" : "AnsweringServer");
    });

INSTANTIATE_TEST_SUITE_P(WhatIsOpen, ProgramDisplayLoss, ::testing::Values(Work::Nothing, Work::UnsavedBoard),
                         [](const ::testing::TestParamInfo<Work>& info) {
                             return info.param == Work::UnsavedBoard ? "UnsavedBoard" : "InTheRoom";
                         });

} // namespace
} // namespace kvo::e2e
