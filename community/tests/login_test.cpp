// Reaching the community: the interactive, automatic and service logins and the follow-up.
#include "comm_settings.h"
#include "kvo/ini.h"
#include "kvo/paths.h"
#include "kvo/program_path.h"
#include "kvo/testing/scoped_env.h"
#include "kvo/testing/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include "comm_protocol.h"
#include "comm_test_support.h"
#include "kvo/comm_messages.h"
#include "login.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kvo::comm::test {
namespace {

// The constructor scripts a full successful login, including the reference lists and the logout
// reply, so tests only change the step they examine.
class Login : public CommFixture {
protected:
    Login()
    {
        server.reply(SRV_VERSION_CHECK, 1, 3);
        server.reply(SRV_LOGIN, 1, 3, {"{normal}"});
        server.reply(SRV_COUNTRY_LIST, 1, 3, {"2", "Korea", "France"});
        server.reply(SRV_LANGUAGE_LIST, 1, 3, {"1", "Korean"});
        server.reply(SRV_EXTRA_LIST, 1, 3, {"0"});
        server.reply(SRV_LOGOUT, 1, 3);
    }
    // The address already carries its port, and the alias is the only part that tests vary.
    int login(const char* alias = "Alice")
    {
        return loginToServer(core, "dir.example:4000", "alice", "pw", alias);
    }
};

TEST_F(Login, SuccessLeavesTheConnectionOpenAndTellsThePeerKernelWhoWeAre)
{
    // The local address handed to the peer kernel comes from the server connection, not from the
    // user's settings.
    server.localAddressToReport = "10.1.2.3";
    ASSERT_EQ(login(), LOGIN_OK);
    EXPECT_TRUE(server.connected);
    EXPECT_EQ(server.connectedTo, std::vector<std::string>{"dir.example:4000"});
    EXPECT_EQ(peer.myself, (std::vector<std::string>{"Alice", "alice", "10.1.2.3"}));
    EXPECT_EQ(server.fieldsSentWith(SRV_LOGIN), (std::vector<std::vector<std::string>>{{"alice", "pw"}}));
    EXPECT_EQ(core.state.countries, (std::vector<std::string>{"Korea", "France"}));
    // "{normal}" carries no super mark, so superUser stays 0.
    EXPECT_EQ(core.state.superUser, 0);
    EXPECT_TRUE(core.state.loggedIn);
    EXPECT_EQ(server.sent.front().code, SRV_VERSION_CHECK) << "the version is checked first";
}

TEST_F(Login, AnEmptyAliasReachesThePeerKernelEmpty)
{
    ASSERT_EQ(login(""), LOGIN_OK);
    EXPECT_EQ(peer.myself.at(0), "");
}

// Every failure must leave the connection closed and logged out, with no list fetched. The
// recorded failure kind is what the main program turns into a message. A version check without an
// answer and a login without an answer both give NoAnswer. An answer of 11 counts as Refused.
TEST_F(Login, FailuresCloseTheConnection)
{
    struct Case {
        const char* name;
        std::function<void(FakeServerKernel&)> script;
        bool connectAttempted;
        LoginFailure failure;
    };
    // The main program words each failure for the user (its own table by failure code).
    const Case cases[] = {
        {"no connection", [](FakeServerKernel& s) { s.acceptConnect = false; }, true, LoginFailure::Unreachable},
        {"version check unanswered", [](FakeServerKernel& s) { s.silence(SRV_VERSION_CHECK, 1); }, true,
         LoginFailure::NoAnswer},
        {"login refused", [](FakeServerKernel& s) { s.reply(SRV_LOGIN, 1, 4, {"{Invalid password}"}); }, true,
         LoginFailure::Refused},
        {"login unanswered", [](FakeServerKernel& s) { s.silence(SRV_LOGIN, 1); }, true, LoginFailure::NoAnswer},
        {"guest answer is no login", [](FakeServerKernel& s) { s.reply(SRV_LOGIN, 1, 11); }, true,
         LoginFailure::Refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fake replaces the server for each case. The script then overrides one of the two
        // default replies.
        server = FakeServerKernel();
        server.reply(SRV_VERSION_CHECK, 1, 3);
        server.reply(SRV_LOGIN, 1, 3, {"{normal}"});
        c.script(server);
        EXPECT_EQ(login(), LOGIN_FAILED);
        EXPECT_FALSE(server.connected);
        EXPECT_FALSE(core.state.loggedIn);
        EXPECT_TRUE(server.sentWith(SRV_COUNTRY_LIST).empty());
        EXPECT_EQ(core.loginFailure, c.failure);
    }
    // The server still holds the last case's status-11 reply, so this login fails. Re-scripting
    // the login as accepted then must succeed and reset loginFailure to None.
    ASSERT_EQ(login(), LOGIN_FAILED);
    server.reply(SRV_LOGIN, 1, 3, {"{normal}"});
    ASSERT_EQ(login(), LOGIN_OK);
    EXPECT_EQ(core.loginFailure, LoginFailure::None) << "a success forgets the last failure";
}

TEST_F(Login, AnOutdatedClientGetsTheUpgradeNamesInSlotsOf256Bytes)
{
    // Status 4 on the version check carries the file names to upgrade. They are stored in order,
    // the login is never sent, and the peer kernel is not told.
    server.reply(SRV_VERSION_CHECK, 1, 4, {"kavuno.exe", "kvoComm.dll", "readme.txt"});
    EXPECT_EQ(login(), LOGIN_UPGRADE_REQUIRED);
    EXPECT_FALSE(server.connected);
    EXPECT_TRUE(server.sentWith(SRV_LOGIN).empty());
    EXPECT_EQ(core.state.upgradeFiles, (std::vector<std::string>{"kavuno.exe", "kvoComm.dll", "readme.txt"}));
    EXPECT_TRUE(peer.myself.empty());
}

TEST_F(Login, TheUserClassSuperMarksAnAdministrator)
{
    struct Case {
        const char* reply;
        int super;
    };
    // The word super counts in any case, inside braces or parentheses, even after other text.
    // "{super user}" and a bare "super" do not count.
    for (const Case& c : {Case{"{super}", 1}, Case{"{SUPER}", 1}, Case{"x(Super)", 1}, Case{"{super user}", 0},
                          Case{"{normal}", 0}, Case{"super", 0}}) {
        // Each round starts from a closed connection, so every login goes through the whole
        // sequence again.
        server.disconnect();
        server.reply(SRV_LOGIN, 1, 3, {c.reply});
        ASSERT_EQ(login(), LOGIN_OK);
        EXPECT_EQ(core.state.superUser, c.super) << c.reply;
    }
}

TEST_F(Login, ReferenceListsAreFetchedOnlyWhileEmpty)
{
    ASSERT_EQ(login(), LOGIN_OK);
    server.disconnect();
    ASSERT_EQ(login(), LOGIN_OK);
    // Countries and languages are asked once over two logins because they are kept. The extra list
    // came back empty ("0"), so it is asked again.
    EXPECT_EQ(server.sentWith(SRV_COUNTRY_LIST).size(), 1u);
    EXPECT_EQ(server.sentWith(SRV_LANGUAGE_LIST).size(), 1u);
    EXPECT_EQ(server.sentWith(SRV_EXTRA_LIST).size(), 2u) << "an empty extra list is asked for again";
}

TEST_F(Login, TheServiceLoginNeverLeavesAConnectionOpen)
{
    struct Case {
        const char* name;
        std::function<void(FakeServerKernel&)> script;
        int result;
    };
    // Every outcome must end with the connection closed, the user id unchanged and the peer kernel
    // untouched.
    const Case cases[] = {
        {"lists fetched", [](FakeServerKernel&) {}, LOGIN_OK},
        {"no connection", [](FakeServerKernel& s) { s.acceptConnect = false; }, LOGIN_FAILED},
        {"version unanswered", [](FakeServerKernel& s) { s.silence(SRV_VERSION_CHECK, 1); }, LOGIN_FAILED},
        {"upgrade", [](FakeServerKernel& s) { s.reply(SRV_VERSION_CHECK, 1, 4, {"new.exe"}); }, LOGIN_UPGRADE_REQUIRED},
        {"refused", [](FakeServerKernel& s) { s.reply(SRV_LOGIN, 1, 4); }, LOGIN_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server = FakeServerKernel();
        server.reply(SRV_VERSION_CHECK, 1, 3);
        server.reply(SRV_LOGIN, 1, 3);
        c.script(server);
        core.state.userId = "alice";
        EXPECT_EQ(getInitData(core, "dir.example"), c.result);
        EXPECT_FALSE(server.connected);
        EXPECT_EQ(core.state.userId, "alice") << "the service login changed the identity";
        EXPECT_TRUE(peer.myself.empty());
    }
    // Without a settings file naming a service account, the fixed name is sent as both id and
    // password.
    EXPECT_EQ(server.fieldsSentWith(SRV_LOGIN).at(0), (std::vector<std::string>{"zo7belwick", "zo7belwick"}));
}

TEST_F(Login, AutomaticLoginUsesTheDefaultServerRecord)
{
    // With no default record nothing is dialed, and SERVER_LOST with 0 is posted to the hub.
    EXPECT_EQ(autoConnect(core), 0);
    EXPECT_EQ(hub.posted, (std::vector<Posted>{{WM_HUB_SERVER_LOST, 0}}));
    EXPECT_TRUE(server.connectedTo.empty()) << "connected without a default record";

    ServerRecord other{}, chosen{};
    std::strcpy(other.name, "Other");
    std::strcpy(chosen.name, "Chosen");
    std::strcpy(chosen.address, "chosen.example:4001");
    std::strcpy(chosen.userId, "alice");
    std::strcpy(chosen.password, "pw");
    chosen.isDefault = 1;
    // The default record is second in the list, so the choice is made by the isDefault flag, not
    // by position.
    core.state.servers = {other, chosen};
    hub.posted.clear();
    EXPECT_EQ(autoConnect(core), 1);
    EXPECT_EQ(server.connectedTo, std::vector<std::string>{"chosen.example:4001"});
    EXPECT_EQ(server.fieldsSentWith(SRV_LOGIN).at(0), (std::vector<std::string>{"alice", "pw"}));
    EXPECT_TRUE(hub.posted.empty());

    server.disconnect();
    // The two upgrade names give WM_HUB_UPGRADE_REQUIRED with 2, the count of files.
    server.reply(SRV_VERSION_CHECK, 1, 4, {"a", "b"});
    EXPECT_EQ(autoConnect(core), 0);
    EXPECT_EQ(hub.posted, (std::vector<Posted>{{WM_HUB_UPGRADE_REQUIRED, 2}}));
    EXPECT_FALSE(server.connected);

    hub.posted.clear();
    server.reply(SRV_VERSION_CHECK, 1, 3);
    // A refused login is posted as SERVER_LOST again, and the connection is closed.
    server.reply(SRV_LOGIN, 1, 4);
    EXPECT_EQ(autoConnect(core), 0);
    EXPECT_EQ(hub.posted, (std::vector<Posted>{{WM_HUB_SERVER_LOST, 0}}));
    EXPECT_FALSE(server.connected);
}

class FollowUp : public Login {
protected:
    void SetUp() override
    {
        ASSERT_EQ(login(), LOGIN_OK);
        server.reply(SRV_ADDRESS_INFO, 1, 3, {"10.0.0.7", "203.0.113.7", "0", "0"});
        server.reply(SRV_TOP_ROOM_LIST, 1, 3, {"2", "1", "Lobby", "N", "4", "2", "Members", "Y", "0"});
    }
};

TEST_F(FollowUp, OwnAddressesThenTopRoomsThenTheirPanel)
{
    // The order is: own address lookup by user id, then the top room list, then the panel. Both
    // status values become 1, and nothing is posted.
    createTopRoomList(core);
    EXPECT_EQ(core.state.localAddress, "10.0.0.7");
    EXPECT_EQ(core.state.publicAddress, "203.0.113.7");
    EXPECT_EQ(server.fieldsSentWith(SRV_ADDRESS_INFO).at(0), std::vector<std::string>{"alice"});
    ASSERT_EQ(core.state.topRooms.size(), 2u);
    EXPECT_TRUE(core.hasPanel(PanelKind::TopRoom));
    EXPECT_EQ(core.state.status, 1);
    EXPECT_EQ(peer.currentStatus, 1);
    EXPECT_TRUE(hub.posted.empty());
}

TEST_F(FollowUp, AnEmptyTopRoomListEndsTheLogin)
{
    // A count of 0 logs out with one request, closes the connection, posts SERVER_LOST and leaves
    // no panel.
    server.reply(SRV_TOP_ROOM_LIST, 1, 3, {"0"});
    createTopRoomList(core);
    EXPECT_EQ(hub.posted, (std::vector<Posted>{{WM_HUB_SERVER_LOST, 0}}));
    EXPECT_EQ(server.sentWith(SRV_LOGOUT).size(), 1u);
    EXPECT_FALSE(server.connected);
    EXPECT_FALSE(core.hasPanel(PanelKind::TopRoom));
    EXPECT_EQ(core.state.status, 0);
}

TEST_F(FollowUp, AFailedAddressLookupOnlyTellsTheHub)
{
    // A failed lookup stops before the room list is asked, and the hub is told.
    server.reply(SRV_ADDRESS_INFO, 1, 4, {"{who?}"});
    createTopRoomList(core);
    EXPECT_EQ(hub.posted, (std::vector<Posted>{{WM_HUB_SERVER_LOST, 0}}));
    EXPECT_TRUE(server.sentWith(SRV_TOP_ROOM_LIST).empty());
}

TEST_F(FollowUp, StatusAlarmInvitationAndMailRequests)
{
    server.reply(SRV_USER_STATUS, 1, 3);
    server.reply(SRV_ALARM_ON_OFF, 1, 3);
    server.reply(SRV_FRIEND_LIST, 1, 3, {"1", "1", "bob", "school"});
    server.reply(SRV_ONLINE_FRIENDS, 1, 3, {"1", "bob"});
    server.reply(SRV_INVITE_ON_OFF, 1, 3);
    server.reply(SRV_MAIL_LIST, 1, 3, {"5", "ignored"});
    std::strcpy(core.state.settings->refuseMessage, "not now");
    core.state.localAddress = "10.0.0.7";

    // The status frame carries Y and N from the two arguments, then the user id, the local address
    // and the login alias.
    sendUserStatusInfo(core, 1, 0);
    EXPECT_EQ(sendAlarmOnOff(core), 1);
    setInviteOnOff(core, 0);
    // The count comes from the first reply field, and the second field is not read.
    EXPECT_EQ(getMailCount(core), 5);

    EXPECT_EQ(server.fieldsSentWith(SRV_USER_STATUS).at(0),
              (std::vector<std::string>{"Y", "N", "alice", "10.0.0.7", "Alice"}));
    EXPECT_EQ(server.fieldsSentWith(SRV_ALARM_ON_OFF).at(0), std::vector<std::string>{"1"});
    // Invitations off (0) are sent with the stored refusal text.
    EXPECT_EQ(server.fieldsSentWith(SRV_INVITE_ON_OFF).at(0), (std::vector<std::string>{"0", "not now"}));
    EXPECT_EQ(core.state.friendAlarmFlag, 1);
    EXPECT_EQ(core.state.friends.size(), 1u);
    EXPECT_EQ(core.state.loginAlarms, std::vector<std::string>{"bob"});

    // An unanswered mail request reads as 0 mails.
    server.silence(SRV_MAIL_LIST, 1);
    EXPECT_EQ(getMailCount(core), 0);
}

// A program ended from outside logs out from wherever the user is: from inside a room it
// leaves the room first, so that the members see him go.
TEST_F(FollowUp, LogoutLeavesTheRoomFirstThenSendsItsRequestAndCloses)
{
    struct Case {
        int status;
        std::vector<uint8_t> sent;
    };
    for (const Case& c : {Case{COMM_STATUS_LISTS, {SRV_LOGOUT}}, Case{COMM_STATUS_IN_ROOM, {SRV_ENTER_ROOM, SRV_LOGOUT}}}) {
        // The first case closes the connection, so the second logs in again first.
        if (!server.connected) {
            ASSERT_EQ(login(), LOGIN_OK);
        }
        core.state.status = c.status;
        core.state.topRoomIndex = 2;
        // Only the frames sent by this disconnect are compared.
        const std::size_t before = server.sent.size();
        disconnectFromServer(core);
        std::vector<uint8_t> sent;
        for (std::size_t i = before; i < server.sent.size(); ++i)
            sent.push_back(server.sent[i].code);
        EXPECT_EQ(sent, c.sent) << "status " << c.status;
        if (c.status == COMM_STATUS_IN_ROOM) {
            const auto leaves = server.fieldsSentWith(SRV_ENTER_ROOM);
            ASSERT_FALSE(leaves.empty()) << "no request left the room";
            // Leaving the room uses the top room index 2 with the fields 0 and 9999.
            EXPECT_EQ(leaves.back(), (std::vector<std::string>{"2", "0", "9999"}));
        }
        EXPECT_FALSE(server.connected);
        EXPECT_FALSE(core.state.loggedIn);
    }
}

TEST_F(Login, ServiceAccountComesFromTheMainSettingsFile)
{
    // The home folder is set to a temporary folder for this test only, so the settings file
    // written here is the one the service login reads.
    const kvo::test::TempDir home;
    const kvo::test::ScopedEnv homeSet("KAVUNO_HOME", home.path());
    ASSERT_TRUE(kvo::ensureDirectory(GetProgramPath(FOLDER_CONFIG)));
    ASSERT_TRUE(kvo::writeProfileString("Init", "Service Account", "svc0account", mainSettingsPath()));

    server.reply(SRV_VERSION_CHECK, 1, 3);
    server.reply(SRV_LOGIN, 1, 3);
    EXPECT_EQ(getInitData(core, "dir.example"), LOGIN_OK);
    // The account from the settings file replaces the fixed one, again as both id and password.
    EXPECT_EQ(server.fieldsSentWith(SRV_LOGIN).at(0), (std::vector<std::string>{"svc0account", "svc0account"}));
}

} // namespace
} // namespace kvo::comm::test
