// The program's end when the server goes: the real program, logged in and in a top room, loses
// the server (its connection closed) or hears that its user logged in elsewhere (the duplicate
// login). On the loss it ends at once; on the duplicate login it tells the user why and stays,
// logged out, until he clicks OK. Either way it ends with status 0, its settings written, and
// nothing of its end runs an event loop of its own: the nested loop guard, which writes its
// reports to the debug output, reports nothing, whether the desktop's secret service that the
// end writes through answers (a private one on a bus of the test's) or there is none.
// Each case ends the program a few times (KVO_END_RUNS sets how many, for runs by hand).
// Where the user keeps his passwords and the secret service does not answer the end in time, or
// its keyring is locked, the end keeps them in the settings file, and the next start tells him
// so, once, in one box that says why.
// Clients bind 127.74.L.x in the process's lane L.
#include "program_texts.h"
#include "fake_community.h"
#include "fake_directory.h"

#include "kvo/ini.h"
#include "kvo/server_protocol.h"
#include "kvo/testing/child_process.h"
#include "kvo/testing/loopback.h"
#include "kvo/testing/program_client.h"
#include "kvo/testing/program_steps.h"
#include "kvo/testing/secret_service.h"
#include "kvo/testing/silent_bus.h"
#include "kvo/testing/temp_dir.h"

#include "comm_records.h"
#include "settings/user_settings_record.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>

#include <unistd.h>

namespace kvo::e2e {
using namespace kvo::test;
namespace {

constexpr int kBlock = 74;
constexpr const char* kDuplicateLogin = "Disconnected from server\ndue to duplicated using of your ID by someone else.";
constexpr const char* kServerGone = "Disconnected from server.";
// What each report of the nested loop guard begins with (after the debug output's own prefix).
constexpr const char* kGuardReport = "An event pass began while code from outside the user ran";
constexpr const char* kPasswordKeptNoAnswer =
    "The desktop's secret service did not answer in time when kavuno last ended, so your password was kept "
    "in the settings file, as it always is where no secret service runs.";
constexpr const char* kPasswordKeptRefused =
    "The desktop's secret service was locked or refused to keep your password when kavuno last ended, so "
    "your password was kept in the settings file, as it always is where no secret service runs.";

int endRuns()
{
    const char* runs = std::getenv("KVO_END_RUNS");
    return runs ? std::max(1, std::atoi(runs)) : 2;
}

// A user, cid, logged in to the directory fake and in its Lobby, his program reporting its
// debug lines (the guard's among them) with its output.
class Session {
public:
    Session() : home_(ownHome_.path()) {}
    // In the program folder home, where earlier runs left their settings.
    explicit Session(std::string home) : home_(std::move(home)), fresh_(false) {}

    // With bus, the program asks the desktop's secret service on that session bus; without, it
    // has none.
    void start(const std::string& bus = {})
    {
        ASSERT_NO_FATAL_FAILURE(launch(bus));
        ASSERT_EQ(logIn(*program_, "cid", "pass"), "");
        ASSERT_EQ(readLoginNotices(*program_), "");
        ASSERT_EQ(enterTopRoom(*program_), "");
        // The settings the program writes when it ends: absent until then.
        if (fresh_) {
            ASSERT_FALSE(settingsWritten());
        }
    }

    // The program started, up to its first window; the user has done nothing yet.
    void launch(const std::string& bus = {})
    {
        directory_.seedDemo();
        directory_.addUser("cid", "pass", "Cid");
        ::setenv("KAVUNO_BIND_ADDRESS", loopbackAddress(kBlock, 1).c_str(), 1);
        ASSERT_TRUE(server_.start(loopbackAddress(kBlock, 1) + ":0"));
        std::filesystem::create_directories(home_ + "/system/config");
        std::ofstream(home_ + "/system/config/kavuno_server.ini") << "[Init]\nserver 1=Fake," << server_.address() << "\n";
        auto env = programEnvironment(home_, loopbackAddress(kBlock, 2));
        env["KAVUNO_DEBUG"] = "1";
        if (!bus.empty())
            env["DBUS_SESSION_BUS_ADDRESS"] = bus;
        process_ = std::make_unique<ChildProcess>("kavuno", std::vector<std::string>{}, env,
                                                  ChildProcess::StandardError::WithOutput);
        program_ = std::make_unique<ProgramClient>(*process_);
        ASSERT_TRUE(program_->started());
    }

    ~Session() { server_.stop(); }

    ChildProcess& process() { return *process_; }
    ProgramClient& program() { return *program_; }
    fake::FakeDirectory& server() { return server_; }
    fake::CommunityDirectory& directory() { return directory_; }
    bool settingsWritten() const
    {
        return fileText(home_ + "/system/config/kavuno_user.ini").find("Value=") != std::string::npos;
    }

    // The server tells of a second login with cid's name: its notice stands, in one box.
    void pushDuplicateLogin()
    {
        ASSERT_TRUE(directory_.pushTo("cid", fake::makeFrame(kvo::server::CODE_DUPLICATE_LOGIN, 5)));
        QJsonObject last;
        ASSERT_TRUE(program_->until("messageboxes", {}, [&](const QJsonObject&) {
            return boxesSaying(*program_, kDuplicateLogin) == 1;
        }, 30000, &last)) << "no notice: " << jsonLine(last);
    }

    // The duplicate login's notice, once it takes a click, answered with OK.
    void readDuplicateLogin()
    {
        QJsonObject last;
        ASSERT_TRUE(program_->until("box.where", {{"text", kDuplicateLogin}, {"button", "ok"}}, [](const QJsonObject& a) {
            return a.value("ok").toBool() && a.value("clicksCount").toBool(true);
        }, 30000, &last)) << "the notice does not stand, or takes no click: " << jsonLine(last);
        const QJsonObject answered = program_->call("box.answer", {{"text", kDuplicateLogin}, {"button", "ok"}});
        ASSERT_TRUE(answered.value("ok").toBool()) << jsonLine(answered);
    }

    // The end: within the bound, with status 0, the settings written and no loop reported.
    void expectCleanEnd(const char* what, int boundMs = 10000)
    {
        const long ms = msUntilGone(*process_, std::chrono::steady_clock::now(), boundMs);
        EXPECT_GE(ms, 0) << what << ": still running after " << boundMs << " ms";
        const int status = process_->waitForExit(5000);
        std::printf("%s: exit status %d after %ld ms\n", what, status, ms);
        EXPECT_EQ(status, 0) << what << ": ended by a crash, or not at all";
        EXPECT_TRUE(settingsWritten()) << what << ": no settings written";
        EXPECT_EQ(linesSaying(kGuardReport), "") << what << ": the guard reported a loop";
    }

    // The program's output lines that say text, one to a line.
    std::string linesSaying(const char* text) const
    {
        std::string out;
        for (const QJsonObject& line : process_->linesMatching([text](const QJsonObject& l) {
                 return l.value("line").toString().contains(QLatin1String(text));
             }))
            out += line.value("line").toString().toStdString() + "\n";
        return out;
    }

private:
    kvo::test::TempDir ownHome_;
    std::string home_;
    bool fresh_ = true;
    fake::FakeDirectory server_;
    fake::CommunityDirectory directory_{server_};
    std::unique_ptr<ChildProcess> process_;
    std::unique_ptr<ProgramClient> program_;
};

// The user reads why before the program ends: the notice stands, the program logged out and
// still up, until he clicks OK; then it ends.
TEST(ProgramServerEnd, ADuplicateLoginEndsTheProgramOnlyOnceTheUserHasReadWhy)
{
    Session session;
    ASSERT_NO_FATAL_FAILURE(session.start());
    ASSERT_NO_FATAL_FAILURE(session.pushDuplicateLogin());
    // Logged out at once: the program leaves the server.
    EXPECT_TRUE(session.server().waitForClientClose(std::chrono::milliseconds(scaledWait(10000))))
        << "still connected to the server";

    // Unanswered, the notice stands, the program with it.
    const long gone = msUntilGone(session.process(), std::chrono::steady_clock::now(), 5000);
    ASSERT_EQ(gone, -1) << "ended " << gone << " ms after the notice, before the user read it";
    EXPECT_EQ(boxesSaying(session.program(), kDuplicateLogin), 1) << "the notice went unread";
    EXPECT_EQ(boxesSaying(session.program(), kServerGone), 0) << "the connection's loss told as well";
    EXPECT_FALSE(session.settingsWritten()) << "the end began under the notice";

    ASSERT_NO_FATAL_FAILURE(session.readDuplicateLogin());
    session.expectCleanEnd("duplicate login read");
}

// What the user does while the duplicate login's notice stands, instead of reading it.
enum class UsersEnd { Signal, Exit, WindowClose };

class EndUnderTheNotice : public ::testing::TestWithParam<UsersEnd> {};

// The notice waits for the user, not the other ends: a signal, the panel's Exit or the main
// window's close still end the program at once.
TEST_P(EndUnderTheNotice, EndsTheProgramAtOnce)
{
    Session session;
    ASSERT_NO_FATAL_FAILURE(session.start());
    ASSERT_NO_FATAL_FAILURE(session.pushDuplicateLogin());
    if (GetParam() == UsersEnd::Signal) {
        ::kill(session.process().pid(), SIGTERM);
    } else {
        const QJsonObject done = GetParam() == UsersEnd::Exit
                                     ? session.program().call("panel.press", {{"tip", "Exit"}})
                                     : session.program().call("window.close", {{"class", "CMainPanelWnd"}});
        ASSERT_TRUE(done.value("ok").toBool()) << jsonLine(done);
    }
    session.expectCleanEnd(GetParam() == UsersEnd::Signal ? "SIGTERM under the notice"
                           : GetParam() == UsersEnd::Exit ? "Exit under the notice"
                                                          : "the main window closed under the notice",
                           2000);
}

INSTANTIATE_TEST_SUITE_P(EachEnd, EndUnderTheNotice,
                         ::testing::Values(UsersEnd::Signal, UsersEnd::Exit, UsersEnd::WindowClose),
                         [](const ::testing::TestParamInfo<UsersEnd>& info) {
                             return info.param == UsersEnd::Signal ? std::string("Signal")
                                    : info.param == UsersEnd::Exit ? std::string("Exit")
                                                                   : std::string("WindowClose");
                         });

enum class End { ServerLost, DuplicateLogin };

struct EndCase {
    End end;
    bool secretService; // the desktop's secret service answers the end's request
};

void PrintTo(const EndCase& c, std::ostream* os)
{
    *os << (c.end == End::ServerLost ? "the server lost" : "a duplicate login")
        << (c.secretService ? ", a secret service answering" : ", no secret service");
}

class ServerEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(ServerEnd, RunsNoLoopOfItsOwnAndWritesTheSettings)
{
    const EndCase c = GetParam();
    test::PrivateSecretService service;
    if (c.secretService) {
        ASSERT_EQ(service.start(), "");
    }
    const char* what = c.end == End::ServerLost ? "server lost" : "duplicate login";
    for (int run = 1; run <= endRuns(); ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        Session session;
        ASSERT_NO_FATAL_FAILURE(session.start(c.secretService ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : ""));
        if (c.end == End::ServerLost) {
            ASSERT_TRUE(session.server().close());
        } else {
            ASSERT_TRUE(session.directory().pushTo("cid", fake::makeFrame(kvo::server::CODE_DUPLICATE_LOGIN, 5)));
            ASSERT_NO_FATAL_FAILURE(session.readDuplicateLogin());
        }
        session.expectCleanEnd(what);
        if (c.secretService) {
            EXPECT_EQ(session.linesSaying("secret store:"), "") << "the secret service did not answer the end";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachLoss, ServerEnd,
                         ::testing::Values(EndCase{End::ServerLost, false}, EndCase{End::DuplicateLogin, false},
                                           EndCase{End::ServerLost, true}, EndCase{End::DuplicateLogin, true}),
                         [](const ::testing::TestParamInfo<EndCase>& info) {
                             return std::string(info.param.end == End::ServerLost ? "ServerLost" : "DuplicateLogin") +
                                    (info.param.secretService ? "WithSecretService" : "");
                         });

// "Save password" ticked at an earlier run, which kept no login yet.
void tickSavePassword(const std::string& settings)
{
    std::filesystem::create_directories(std::filesystem::path(settings).parent_path());
    app::UserSettingsRecord record{};
    record.valid = 1;
    record.viewLayout = app::kDefaultViewLayout;
    record.savePassword = 1;
    ASSERT_TRUE(writeProfileStruct("User Info-kavuno", "Value", &record, sizeof record, settings));
    ASSERT_TRUE(flushProfiles()) << "not on the disk for the program to read";
}

// The password the end kept in the user's settings record.
std::string keptPassword(const std::string& settings)
{
    app::UserSettingsRecord record{};
    if (!getProfileStruct("User Info-kavuno", "Value", &record, sizeof record, settings))
        return "(no record)";
    return std::string(record.password, strnlen(record.password, sizeof record.password));
}

// The notice in these words stands at the start, in one box, takes his click once it has stood
// in sight, and is read with its OK.
void readNoticeAtTheStart(Session& session, const char* words)
{
    QJsonObject last;
    ASSERT_TRUE(session.program().until(
        "box.where", {{"text", words}, {"button", "ok"}},
        [](const QJsonObject& a) { return a.value("ok").toBool() && a.value("clicksCount").toBool(true); }, 30000, &last))
        << "no notice at the start saying \"" << words << "\": " << jsonLine(last) << "; boxes: "
        << jsonLine(session.program().call("messageboxes"));
    EXPECT_EQ(boxesSaying(session.program(), words), 1) << "the same words in more than one box";
    const QJsonObject read = session.program().call("box.answer", {{"text", words}, {"button", "ok"}});
    ASSERT_TRUE(read.value("ok").toBool()) << jsonLine(read);
}

// The user keeps his password, and the desktop's secret service does not answer the end in time:
// the end keeps the password in the settings file, and the next start tells him so, in words that
// say why, until he has read it; later starts say nothing more. The community keeps the password
// of its saved server entry too, and the same end keeps that in the file as well: one box tells
// him of both.
TEST(ProgramServerEnd, PasswordsTheSecretServiceDidNotTakeInTimeAreToldAtTheNextStartInOneBox)
{
    kvo::test::TempDir home;
    kvo::test::SilentBus silent(home.file("silent-bus"));
    ASSERT_TRUE(silent.listening());
    const std::string bus = silent.address();
    const std::string settings = home.path() + "/system/config/kavuno_user.ini";
    ASSERT_NO_FATAL_FAILURE(tickSavePassword(settings));
    // The server list the directory sends names its server 1, this entry.
    comm::ServerRecord saved{};
    saved.id = 1;
    std::strcpy(saved.name, "Fake");
    std::strcpy(saved.userId, "cid");
    std::strcpy(saved.password, "pass");
    saved.savePassword = 1;
    ASSERT_TRUE(writeProfileStruct("Server List", "Value_0", &saved, sizeof saved, settings));
    ASSERT_TRUE(flushProfiles()) << "not on the disk for the program to read";

    {
        Session session(home.path());
        ASSERT_NO_FATAL_FAILURE(session.start(bus));
        ASSERT_TRUE(session.server().close());
        session.expectCleanEnd("server lost, the secret service silent");
        EXPECT_NE(session.linesSaying("secret store: no answer within"), "") << "the secret service was not asked";
    }
    EXPECT_EQ(keptPassword(settings), "pass") << "the end did not keep the password in the settings file";
    ASSERT_TRUE(getProfileStruct("Server List", "Value_0", &saved, sizeof saved, settings));
    EXPECT_EQ(std::string(saved.password, strnlen(saved.password, sizeof saved.password)), "pass")
        << "the end did not keep the community's password in the settings file";

    {
        Session session(home.path());
        ASSERT_NO_FATAL_FAILURE(session.launch(bus));
        ASSERT_NO_FATAL_FAILURE(readNoticeAtTheStart(session, kPasswordKeptNoAnswer));
        QJsonObject last;
        ASSERT_TRUE(session.program().until("messageboxes", {}, [&](const QJsonObject&) {
            return boxesSaying(session.program(), kPasswordKeptNoAnswer) == 0;
        }, 30000, &last)) << "the notice, or another in its words, stays: " << jsonLine(last);
        ::kill(session.process().pid(), SIGTERM);
        session.expectCleanEnd("SIGTERM after the notice was read");
    }

    Session later(home.path());
    ASSERT_NO_FATAL_FAILURE(later.launch(bus));
    // The notice comes before the login window, when it comes.
    ASSERT_TRUE(later.program().until("status", has("login"), 30000)) << "no login window";
    EXPECT_EQ(boxesSaying(later.program(), kPasswordKeptNoAnswer), 0) << "told again";
    ::kill(later.process().pid(), SIGTERM);
    later.expectCleanEnd("SIGTERM at the login window");
}

// The user keeps his password, and the desktop's secret service runs but its keyring is locked:
// the end keeps the password in the settings file, and the next start says that the service
// refused it, not that none ran.
TEST(ProgramServerEnd, APasswordALockedSecretServiceRefusedIsToldAsRefusedAtTheNextStart)
{
    test::PrivateSecretService service;
    ASSERT_EQ(service.start(), "");
    ASSERT_EQ(test::PrivateSecretService::lockKeyring(), "");
    const std::string bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    kvo::test::TempDir home;
    const std::string settings = home.path() + "/system/config/kavuno_user.ini";
    ASSERT_NO_FATAL_FAILURE(tickSavePassword(settings));

    {
        Session session(home.path());
        ASSERT_NO_FATAL_FAILURE(session.start(bus));
        ASSERT_TRUE(session.server().close());
        session.expectCleanEnd("server lost, the keyring locked");
    }
    EXPECT_EQ(keptPassword(settings), "pass") << "the end did not keep the password in the settings file";

    Session next(home.path());
    ASSERT_NO_FATAL_FAILURE(next.launch(bus));
    ASSERT_NO_FATAL_FAILURE(readNoticeAtTheStart(next, kPasswordKeptRefused));
    ::kill(next.process().pid(), SIGTERM);
    next.expectCleanEnd("SIGTERM after the notice was read");
}

} // namespace
} // namespace kvo::e2e
