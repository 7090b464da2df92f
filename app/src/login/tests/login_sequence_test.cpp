// The login sequence as a person meets it: the login window, the announcement and the main
// panel, with the real community library against the directory server fake in this process.
// Pictures of the windows land in <build>/screenshots/.
#include "hub/tests/app_test_app.h"
#include "hub/tests/hub_fakes.h"

#include "fake_community.h"
#include "fake_directory.h"
#include "hub/qt_hub_windows.h"
#include "libraries/library_ports.h"
#include "login/login_host.h"
#include "settings/user_settings.h"

#include "kvo/ini.h"
#include "kvo/paths.h"
#include "kvo/program_path.h"
#include "kvo/prompter.h"
#include "kvo/testing/event_loop.h"
#include "kvo/testing/loopback.h"
#include "kvo/testing/scoped_env.h"
#include "kvo/testing/temp_dir.h"
#include "kvo/testing/screenshot.h"
#include "kvo/whole_file.h"
#include "kvoComm.h"

#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <ostream>
#include <string>

namespace kvo::app::test {
namespace {

class NullSecrets final : public SecretStore {
public:
    Result write(const std::string&, std::string_view) override { return Result::Unavailable; }
    Result read(const std::string&, std::string&) override { return Result::Unavailable; }
    Result remove(const std::string&) override { return Result::Ok; }
};

// The community library alone: the other libraries are not needed to log in.
const LibraryTable& communityOnly()
{
    static const LibraryTable table = [] {
        LibraryTable t = quietLibraryTable();
        t.getMaxRemoteClientCount = BvComm_GetMaxRemoteClientCount;
        t.libraries[kComm] = {"kvoComm", BvComm_Startup, BvComm_SetUIParenthWnd, [] { BvComm_Cleanup(); }};
        return t;
    }();
    return table;
}

// The real windows; registration and downloads are recorded instead of run (the registration
// dialog is the community's, and the updater's address is the server's).
class TestWindows final : public QtHubWindows {
public:
    using QtHubWindows::QtHubWindows;
    int userRegister(const std::string& address, const std::string& userId) override
    {
        registered.push_back(address + "|" + userId);
        return 1;
    }
    int download(const std::string& url, const std::string&) override
    {
        downloads.push_back(url);
        return 0;
    }
    std::vector<std::string> registered, downloads;
};

class LoginSequence : public ::testing::Test {
protected:
    // Each test its own loopback address of the block: the peer kernel binds fixed ports.
    explicit LoginSequence(int host)
        : bind_("KAVUNO_BIND_ADDRESS", kvo::test::loopbackAddress(10, host)), address_(kvo::test::loopbackAddress(10, host))
    {
    }

    void SetUp() override
    {
        appTestApp();
        setPrompter(&prompter_);
        directory_.seedDemo();
        directory_.addUser("mira", "tea", "Mira");
        directory_.setAnnouncement("Welcome to kavuno.\nThe tea room is open all night.");
        ASSERT_TRUE(server_.start(address_ + ":0"));
        ensureDirectory(GetProgramPath(FOLDER_CONFIG));
        writeProfileString("Init", "server 1", "Fake," + server_.address(), GetProgramPath(FOLDER_CONFIG) + "kavuno_server.ini");
        windows_.setHub(&hub_);
        shell_.setHub(hub_.hwnd());
        ASSERT_EQ(hub_.create(), 1);
        ASSERT_NE(windows_.loginWindow(), nullptr) << "the login window did not open";
        // The first-focus timer.
        kvo::test::pumpPosted();
    }
    void TearDown() override
    {
        hub_.destroy();
        server_.stop();
        setPrompter(nullptr);
    }
    CLoginWnd& login() { return *windows_.loginWindow(); }
    void type(const char* userId, const char* password)
    {
        login().UserIdEdit()->clear();
        QTest::keyClicks(login().UserIdEdit(), userId);
        login().PasswordEdit()->clear();
        QTest::keyClicks(login().PasswordEdit(), password);
    }
    bool askedFailed(const std::string& text = "Failed to Log in. Retry") const
    {
        for (const auto& asked : prompter_.asked())
            if (asked.text == text)
                return true;
        return false;
    }

    kvo::test::TempDir home_;
    kvo::test::ScopedEnv homeEnv_{"KAVUNO_HOME", home_.path()};
    kvo::test::ScopedEnv bind_;
    std::string address_;
    ScriptedPrompter prompter_;
    NullSecrets secrets_;
    fake::FakeDirectory server_;
    fake::CommunityDirectory directory_{server_};
    TestWindows windows_{realLibraryPorts().comm};
    QtHubShell shell_{[this]() -> QWidget* { return windows_.panelWidget(); }};
    CHubWnd hub_{communityOnly(), prompter_, secrets_, HubPorts{realLibraryPorts(), windows_, shell_}};
};

class TypedLogin : public LoginSequence {
protected:
    TypedLogin() : LoginSequence(1) {}
};

TEST_F(TypedLogin, FromTheLoginWindowToTheMainPanel)
{
    CLoginWnd& window = login();
    EXPECT_EQ(window.size(), QSize(300, 262)) << "the window takes its picture's size";
    EXPECT_EQ(window.ServerList()->GetSelectedAddress(), server_.address());
    type("mira", "tea");
    window.grab().save(kvo::test::screenshotPath("app_login_window.png"));

    QTest::keyClick(window.PasswordEdit(), Qt::Key_Return);
    ASSERT_TRUE(kvo::test::waitUntil([&] { return windows_.announcementWindow() != nullptr; }))
        << "no announcement after Enter";
    EXPECT_EQ(windows_.loginWindow(), nullptr) << "the login window closes";
    EXPECT_STREQ(hub_.userSettings().userId, "mira");
    EXPECT_STREQ(hub_.userSettings().password, "tea");
    EXPECT_STREQ(hub_.userSettings().alias, "mira") << "an empty alias becomes the user id";
    EXPECT_EQ(std::string(hub_.userSettings().serverAddress), server_.address());

    CAnnounceWnd& announce = *windows_.announcementWindow();
    EXPECT_EQ(announce.Text()->toPlainText(), QStringLiteral("Welcome to kavuno.\nThe tea room is open all night."));
    announce.grab().save(kvo::test::screenshotPath("app_announcement_window.png"));

    QTest::mouseClick(announce.Button(), Qt::LeftButton);
    ASSERT_TRUE(kvo::test::waitUntil([&] { return windows_.panelWidget() != nullptr; })) << "no main panel";
    EXPECT_EQ(windows_.announcementWindow(), nullptr);
    EXPECT_EQ(BvComm_GetCurStatus(), 1) << "the lobby's lists are up";
    EXPECT_EQ(getProfileString("Init", "server 1", "", GetProgramPath(FOLDER_CONFIG) + "kavuno_server.ini").empty(), false);
}

class RefusedLogin : public LoginSequence {
protected:
    RefusedLogin() : LoginSequence(2) {}
};

TEST_F(RefusedLogin, SaysSoAndKeepsTheWindowAndTheSettings)
{
    std::strcpy(hub_.userSettings().userId, "before");
    type("mira", "coffee");
    QTest::mouseClick(login().Button(3), Qt::LeftButton);
    kvo::test::pumpPosted();
    // The directory refused the password: the box says so, not only that the login failed.
    EXPECT_TRUE(askedFailed("Failed to Log in: Wrong user id or password."));
    EXPECT_NE(windows_.loginWindow(), nullptr);
    EXPECT_EQ(windows_.announcementWindow(), nullptr);
    EXPECT_STREQ(hub_.userSettings().userId, "before");
}

class GuestLogin : public LoginSequence {
protected:
    GuestLogin() : LoginSequence(3) {}
};

TEST_F(GuestLogin, RegisteringChecksAsGuestThenOpensTheRegistration)
{
    type("newbie", "");
    QTest::mouseClick(login().Button(2), Qt::LeftButton);
    ASSERT_EQ(windows_.registered.size(), 1u) << "the guest check failed";
    EXPECT_EQ(windows_.registered[0], server_.address() + "|newbie");
    EXPECT_FALSE(askedFailed());
}

class UpgradeAnswer : public LoginSequence {
protected:
    UpgradeAnswer() : LoginSequence(4) {}
};

TEST_F(UpgradeAnswer, FetchesTheUpdaterAndCloses)
{
    directory_.setUpgradeFiles({"http://127.10.0.4:1/update/", "kavuno", "kvoComm.so", "kvoText.so"});
    bool closed = false;
    hub_.setOnDestroyed([&] { closed = true; });
    type("mira", "tea");
    QTest::keyClick(login().PasswordEdit(), Qt::Key_Return);
    ASSERT_TRUE(kvo::test::waitUntil([&] { return closed; })) << "the program stays after an upgrade answer";
    EXPECT_EQ(windows_.announcementWindow(), nullptr);
    EXPECT_EQ(hub_.state().upgradeFileCount, 4);
}

// Keys: Tab moves through the four fields and the layout list; the alias field leads to the
// layout list and the layout list back to the server list.
class LoginKeys : public LoginSequence {
protected:
    LoginKeys() : LoginSequence(5) {}
};

TEST_F(LoginKeys, TabMovesInTheWindowsOrder)
{
    CLoginWnd& window = login();
    window.show();
    window.activateWindow();
    const std::pair<QWidget*, QWidget*> steps[] = {
        {window.ServerList(), window.UserIdEdit()},
        {window.UserIdEdit(), window.PasswordEdit()},
        {window.PasswordEdit(), window.AliasEdit()},
        {window.AliasEdit(), window.LayoutList()},
    };
    for (const auto& [from, to] : steps) {
        from->setFocus();
        QTest::keyClick(from, Qt::Key_Tab);
        kvo::test::pumpPosted();
        EXPECT_EQ(window.focusWidget(), to) << from->metaObject()->className();
    }
    window.onMessage(WM_LOGINWND_CONTROL_KEY, 9, 4);
    EXPECT_EQ(window.focusWidget(), window.ServerList()) << "from the layout list back to the server list";
    // The layout list and the check box write the settings at once.
    window.LayoutList()->setCurrentIndex(4);
    EXPECT_EQ(hub_.userSettings().viewLayout, 4);
    QTest::mouseClick(window.SavePasswordBox(), Qt::LeftButton);
    EXPECT_EQ(hub_.userSettings().savePassword, 1);
}

// Return logs in from the server list and the three fields, as a click on Log in does; in the
// layout list and the save-password box (even just ticked) it logs nobody in.
struct ReturnCase {
    const char* what;
    int host;
    std::function<QWidget*(CLoginWnd&)> control;
    bool logsIn;
    bool tickSavePassword = false;
};

void PrintTo(const ReturnCase& c, std::ostream* out) { *out << c.what; }

class LoginReturn : public LoginSequence, public ::testing::WithParamInterface<ReturnCase> {
protected:
    LoginReturn() : LoginSequence(GetParam().host) {}
};

TEST_P(LoginReturn, LogsInFromTheListAndFieldsOnly)
{
    const ReturnCase& c = GetParam();
    CLoginWnd& window = login();
    window.show();
    window.activateWindow();
    type("mira", "tea");
    QWidget* control = c.control(window);
    if (c.tickSavePassword) {
        QTest::mouseClick(window.SavePasswordBox(), Qt::LeftButton);
        ASSERT_TRUE(window.SavePasswordBox()->isChecked());
    }
    control->setFocus();
    ASSERT_EQ(window.focusWidget(), control);

    QTest::keyClick(window.focusWidget(), Qt::Key_Return);
    if (!c.logsIn) {
        // A login runs to its answer inside the control key's message: once the posted messages
        // are handled, one that began has ended.
        kvo::test::pumpPosted();
        EXPECT_STREQ(hub_.userSettings().userId, "") << "Return in " << c.what << " logged in";
        EXPECT_EQ(windows_.loginWindow(), &window);
        EXPECT_EQ(windows_.announcementWindow(), nullptr);
        EXPECT_EQ(window.focusWidget(), control) << "Return in " << c.what << " moved the focus";
        return;
    }
    ASSERT_TRUE(kvo::test::waitUntil([&] { return windows_.announcementWindow() != nullptr; }))
        << "Return in " << c.what << " did not log in";
    EXPECT_STREQ(hub_.userSettings().userId, "mira");
}

INSTANTIATE_TEST_SUITE_P(
    Controls, LoginReturn,
    ::testing::Values(ReturnCase{"ServerList", 7, [](CLoginWnd& w) -> QWidget* { return w.ServerList(); }, true},
                      ReturnCase{"UserId", 8, [](CLoginWnd& w) -> QWidget* { return w.UserIdEdit(); }, true},
                      ReturnCase{"Password", 9, [](CLoginWnd& w) -> QWidget* { return w.PasswordEdit(); }, true},
                      ReturnCase{"Alias", 10, [](CLoginWnd& w) -> QWidget* { return w.AliasEdit(); }, true},
                      ReturnCase{"LayoutList", 11, [](CLoginWnd& w) -> QWidget* { return w.LayoutList(); }, false},
                      ReturnCase{"SavePasswordJustTicked", 12,
                                 [](CLoginWnd& w) -> QWidget* { return w.SavePasswordBox(); }, false, true}),
    [](const auto& info) { return std::string(info.param.what); });

// On a disk that takes a second a sync, logging in waits for none of it: the server list the
// login saves is written off the window's thread.
class SlowDiskLogin : public LoginSequence {
protected:
    SlowDiskLogin() : LoginSequence(13) {}
    ~SlowDiskLogin() override { setWholeFileCalls({}); }
};

TEST_F(SlowDiskLogin, NoSyncRunsOnTheWindowsThread)
{
    struct Disk {
        std::thread::id window = std::this_thread::get_id();
        std::atomic<int> syncs{0}, windowSyncs{0};
    };
    // Shared with the writer, which may still be in a sync when the test ends.
    const auto disk = std::make_shared<Disk>();
    setWholeFileCalls({nullptr, [disk](int fd) {
                           ++disk->syncs;
                           if (std::this_thread::get_id() == disk->window)
                               ++disk->windowSyncs;
                           else
                               std::this_thread::sleep_for(std::chrono::seconds(1));
                           return ::fsync(fd);
                       }});
    type("mira", "tea");
    const auto begun = std::chrono::steady_clock::now();
    QTest::keyClick(login().PasswordEdit(), Qt::Key_Return);
    ASSERT_TRUE(kvo::test::waitUntil([&] { return windows_.announcementWindow() != nullptr; })) << "no announcement";
    QTest::mouseClick(windows_.announcementWindow()->Button(), Qt::LeftButton);
    ASSERT_TRUE(kvo::test::waitUntil([&] { return windows_.panelWidget() != nullptr; })) << "no main panel";
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);
    std::printf("login on a disk of 1 s syncs: %lld ms to the main panel, %d syncs begun, %d on the window's thread\n",
                static_cast<long long>(ms.count()), disk->syncs.load(), disk->windowSyncs.load());
    EXPECT_EQ(disk->windowSyncs, 0) << "the window waited for the disk";
    // What the login saved is read back as saved.
    EXPECT_FALSE(readServerList(serverListPath()).empty());
}

class GuestPassword : public LoginSequence {
protected:
    GuestPassword() : LoginSequence(6) {}
};

TEST_F(GuestPassword, IsASettingOfTheMainSettingsFile)
{
    // Read from kavuno.ini each time the guest check runs.
    writeProfileString("Init", "Guest Password", "daisy", mainSettingsPath());
    EXPECT_EQ(windows_.guestPassword(), "daisy");
    writeProfileString("Init", "Guest Password", std::nullopt, mainSettingsPath());
    EXPECT_EQ(windows_.guestPassword(), "tulip");
}

} // namespace
} // namespace kvo::app::test

// The main program's own words for each reason the community gives for a failed login.
TEST(LoginFailureReasons, EachReasonHasItsWords)
{
    const struct {
        int failure;
        const char* words;
    } cases[] = {
        {COMM_LOGIN_UNREACHABLE, "Cannot reach the server at dir.example:4000."},
        {COMM_LOGIN_NO_ANSWER, "No answer from the server at dir.example:4000."},
        {COMM_LOGIN_REFUSED, "Wrong user id or password."},
        {COMM_LOGIN_UPGRADE_REQUIRED, "The server at dir.example:4000 asks for a newer version of kavuno."},
        {0, ""},
        {99, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kvo::app::loginFailureReason(c.failure, "dir.example:4000"), c.words) << c.failure;
    EXPECT_EQ(kvo::app::loginFailedMessage(""), "Failed to Log in. Retry");
}
