// The community manager's handling of the kernels' notices: every push of the server, the
// losses of the server, and the peer kernel's news about connections.
#include "comm_protocol.h"
#include "comm_test_support.h"
#include "kvo/comm_messages.h"
#include "kvo/outside_boxes.h"
#include "kvo/peer_messages.h"
#include "kvo/server_protocol.h"
#include "kvo/testing/silent_prompter.h"
#include "kvo/testing/event_loop.h"
#include "notice_handlers.h"
#include "room_operations.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <map>
#include <tuple>

namespace kvo::comm::test {
namespace {

namespace srv = kvo::server;

class Notices : public CommFixture {
protected:
    Notices()
    {
        server.connected = true;
        core.state.userId = "alice";
        core.state.localAddress = core.state.publicAddress = "203.0.113.7";
        server.reply(SRV_ENTER_ROOM, 1, 3, {"0"});
    }
    void serverNotice(uint32_t message) { ASSERT_TRUE(handleServerNotice(core, message)); }
    void peerNotice(uint32_t message, intptr_t lParam = 0) { ASSERT_TRUE(handlePeerNotice(core, message, lParam)); }
};

TEST_F(Notices, DuplicateLoginDisconnectsThePeersAndTellsTheUser)
{
    core.state.captain = 1;
    core.state.loggedIn = true;
    serverNotice(srv::WM_COMMMNGR_DUPLICATE_LOGIN);
    EXPECT_EQ(core.state.captain, 0);
    EXPECT_EQ(peer.loggedOut, 1);
    EXPECT_EQ(askedTexts(),
              std::vector<std::string>{"Disconnected from server\ndue to duplicated using of your ID by someone else."});
    EXPECT_EQ(hub.posted, (std::vector<Posted>{{WM_HUB_SERVER_LOST, 0}}));
    EXPECT_FALSE(core.state.loggedIn);
}

TEST_F(Notices, ServerLostBeforeAnyLoginIsSilent)
{
    serverNotice(srv::WM_COMMMNGR_SERVER_LOST);
    EXPECT_TRUE(hub.posted.empty());
    EXPECT_TRUE(prompter.asked().empty());
    EXPECT_EQ(peer.loggedOut, 0);

    core.state.status = 1;
    core.state.captain = 1;
    serverNotice(srv::WM_COMMMNGR_SERVER_LOST);
    EXPECT_EQ(hub.posted, (std::vector<Posted>{{WM_HUB_SERVER_LOST, 0}}));
    EXPECT_EQ(core.state.captain, 0);
    EXPECT_EQ(peer.loggedOut, 1);
    EXPECT_EQ(askedTexts(), std::vector<std::string>{"Disconnected from server."});
}

// The server's loss takes effect as every other loss of it does: the hub hears first (it ends the
// program), then the notice is shown, and nothing waits for the box. A duplicate login is read
// first: its notice stands unanswered with the user logged out and every peer disconnected, and
// the hub hears of the loss only once the user has answered it.
TEST_F(Notices, TheHubHearsOfTheLossBeforeTheNoticeOrOnItsAnswer)
{
    class HeldPrompter : public ScriptedPrompter {
    public:
        explicit HeldPrompter(const RecordingHub& hub) : hub_(hub) {}
        void ask(const PromptRequest& request, std::function<void(PromptAnswer)> done) override
        {
            postsWhileShown.push_back(hub_.posted.size());
            answer = std::move(done);
            ScriptedPrompter::ask(request, {});
        }
        std::vector<std::size_t> postsWhileShown;
        std::function<void(PromptAnswer)> answer;

    private:
        const RecordingHub& hub_;
    };
    struct Case {
        uint32_t notice;
        std::size_t postedWhileShown;
    };
    for (const Case& c : {Case{srv::WM_COMMMNGR_SERVER_LOST, 1}, Case{srv::WM_COMMMNGR_DUPLICATE_LOGIN, 0}}) {
        SCOPED_TRACE(c.notice);
        HeldPrompter held(hub);
        setPrompter(&held);
        hub.posted.clear();
        peer.loggedOut = 0;
        core.serverLossTold = false; // a new session
        core.state.status = 1;
        core.state.loggedIn = true;
        serverNotice(c.notice);
        EXPECT_EQ(held.postsWhileShown, std::vector<std::size_t>{c.postedWhileShown}) << "the box and the hub's word out of order";
        EXPECT_EQ(hub.posted.size(), c.postedWhileShown);
        EXPECT_FALSE(core.state.loggedIn);
        EXPECT_EQ(peer.loggedOut, 1) << "the peers stay connected while the notice stands";
        // The connection's loss that follows tells nothing more.
        serverNotice(srv::WM_COMMMNGR_SERVER_LOST);
        EXPECT_EQ(hub.posted.size(), c.postedWhileShown);
        EXPECT_EQ(held.postsWhileShown.size(), 1u);
        ASSERT_TRUE(held.answer);
        held.answer(PromptAnswer::Yes);
        setPrompter(&prompter);
        EXPECT_EQ(hub.posted, (std::vector<Posted>{{WM_HUB_SERVER_LOST, 0}})) << "read, the program does not end";
        core.boxes.closeAll();
    }
}

// With every place for boxes taken (invitations nobody answered), the duplicate login's notice
// still stands, and the hub hears of the loss once it is read, so the program ends as on any
// loss; a duplicate login followed by the connection's loss is told once, with its own reason.
TEST_F(Notices, TheServersLossReachesTheHubWhateverBoxesStand)
{
    inRoom(1, 4, {member("alice", "a", "a")});
    core.state.loggedIn = true;
    for (std::size_t i = 0; i < kvo::kOpenBoxes; ++i) {
        server.push(0x53, 6, {"inviter" + std::to_string(i), "1", "5", "pw"});
        serverNotice(srv::WM_COMMMNGR_INVITATION);
    }
    ASSERT_EQ(core.boxes.open(), kvo::kOpenBoxes) << "the invitations do not stand";
    ASSERT_TRUE(hub.posted.empty());
    serverNotice(srv::WM_COMMMNGR_DUPLICATE_LOGIN);
    serverNotice(srv::WM_COMMMNGR_SERVER_LOST);
    EXPECT_EQ(hub.posted, (std::vector<Posted>{{WM_HUB_SERVER_LOST, 0}}));
    EXPECT_FALSE(core.state.loggedIn);
    EXPECT_EQ(peer.loggedOut, 2);
    std::size_t told = 0;
    for (const std::string& text : askedTexts())
        told += text.rfind("Disconnected from server", 0) == 0;
    EXPECT_EQ(told, 1u) << "the loss told twice, or not told past the boxes that stand";
    core.boxes.closeAll();
}

TEST_F(Notices, OwnershipMakesTheUserCaptainAndRefreshesTheRoom)
{
    inRoom(1, 4, {member("alice", "a", "a")});
    core.state.roomPassword = "pw";
    server.push(0x44, 6);
    serverNotice(srv::WM_COMMMNGR_OWNERSHIP_RECEIVED);
    EXPECT_EQ(core.state.captain, 1);
    EXPECT_EQ(hub.posted, (std::vector<Posted>{{WM_HUB_CAPTAIN_CHANGED, 1}}));
    ASSERT_TRUE(settle());
    EXPECT_EQ(server.fieldsSentWith(SRV_ENTER_ROOM).at(0), (std::vector<std::string>{"1", "4", "pw"}));
    EXPECT_EQ(askedTexts(), std::vector<std::string>{"Now, You are the owner of this room."});
}

TEST_F(Notices, ANoticeWithoutItsFrameDoesNothing)
{
    for (uint32_t message : {srv::WM_COMMMNGR_OWNERSHIP_RECEIVED, srv::WM_COMMMNGR_FORCED_OUT, srv::WM_COMMMNGR_ROOM_USERS,
                             srv::WM_COMMMNGR_ROOM_CHANGED, srv::WM_COMMMNGR_ROOM_HIDDEN, srv::WM_COMMMNGR_FRIEND_LOGIN,
                             srv::WM_COMMMNGR_FRIEND_LOGOUT, srv::WM_COMMMNGR_INVITATION})
        serverNotice(message);
    EXPECT_TRUE(hub.posted.empty());
    EXPECT_TRUE(prompter.asked().empty());
    EXPECT_EQ(core.state.captain, 0);
}

TEST_F(Notices, ForcedOutTellsTheHubThenTheUser)
{
    server.push(0x3E, 6);
    serverNotice(srv::WM_COMMMNGR_FORCED_OUT);
    EXPECT_EQ(hub.posted, (std::vector<Posted>{{WM_HUB_FORCED_OUT, 0}}));
    EXPECT_EQ(askedTexts(), std::vector<std::string>{"Sorry, you are forced out by the owner of this room."});
}

TEST_F(Notices, RoomUsersReplaceTheMemberList)
{
    const auto bob = member("bob", "b", "b"), carol = member("carol", "c", "c");
    std::vector<std::string> fields(bob);
    fields.insert(fields.end(), carol.begin(), carol.end());
    fields.push_back("torn");
    server.push(0x5A, 3, fields);
    serverNotice(srv::WM_COMMMNGR_ROOM_USERS);
    ASSERT_EQ(core.state.roomUsers.size(), 2u);
    EXPECT_EQ(core.state.roomUsers[1].userId(), "carol");
    EXPECT_EQ(hub.posted, (std::vector<Posted>{{WM_HUB_ROOM_USERS_CHANGED, 0}}));
}

TEST_F(Notices, RoomChangedOutsideARoomIsTakenAndDropped)
{
    server.push(0x6E, 1, {"New name", "bob", "5", "0", "pw"});
    server.push(0x53, 6, {"bob", "1", "4", "secret"});
    prompter.scriptMessageBox(IDNO);
    serverNotice(srv::WM_COMMMNGR_ROOM_CHANGED);
    EXPECT_TRUE(hub.posted.empty());
    EXPECT_EQ(core.state.roomChanged, 0);
    serverNotice(srv::WM_COMMMNGR_INVITATION);
    EXPECT_EQ(askedTexts(), std::vector<std::string>{"(bob) invites you. Will you accept?"});
}

TEST_F(Notices, RoomChangedInARoomUpdatesTheCurrentRoom)
{
    inRoom(1, 4, {member("alice", "a", "a")});
    server.push(0x6E, 1, {"New name", "bob", "5", "0", "pw"});
    serverNotice(srv::WM_COMMMNGR_ROOM_CHANGED);
    const CurrentRoom& room = core.state.currentRoom;
    EXPECT_EQ(room.room.name, "New name");
    EXPECT_EQ(room.room.captain, "bob");
    EXPECT_EQ(room.room.maxUsers, "5");
    EXPECT_EQ(room.room.kind, "0");
    EXPECT_EQ(room.password, "pw");
    EXPECT_EQ(core.state.roomChanged, 1);
    EXPECT_EQ(core.state.roomPassword, "pw");
    EXPECT_EQ(core.state.roomKind, "0");
    EXPECT_EQ(hub.posted, (std::vector<Posted>{{WM_HUB_ROOM_CHANGED, 0}}));
}

TEST_F(Notices, RoomHidden)
{
    server.push(0x6E, 2);
    serverNotice(srv::WM_COMMMNGR_ROOM_HIDDEN);
    EXPECT_EQ(hub.posted, (std::vector<Posted>{{WM_HUB_ROOM_HIDDEN, 0}}));
}

TEST_F(Notices, FriendLoginsAndLogouts)
{
    server.push(0x68, 6, {"bob"});
    serverNotice(srv::WM_COMMMNGR_FRIEND_LOGIN);
    EXPECT_TRUE(hub.posted.empty()) << "a friend's login outside the community is not told";
    EXPECT_TRUE(core.state.loginAlarms.empty());

    core.state.status = 1;
    for (const char* id : {"bob", "BOB", "carol"}) {
        server.push(0x68, 6, {id});
        serverNotice(srv::WM_COMMMNGR_FRIEND_LOGIN);
    }
    EXPECT_EQ(hub.posted, (std::vector<Posted>{{WM_HUB_FRIEND_LOGIN, 1}, {WM_HUB_FRIEND_LOGIN, 2}}));

    hub.posted.clear();
    for (const char* id : {"dave", "Carol", "bob"}) {
        server.push(0x69, 6, {id});
        serverNotice(srv::WM_COMMMNGR_FRIEND_LOGOUT);
    }
    EXPECT_EQ(hub.posted, (std::vector<Posted>{{WM_HUB_FRIEND_LOGOUT, 1}, {WM_HUB_FRIEND_LOGOUT, 2}}));
    EXPECT_TRUE(core.state.loginAlarms.empty());
    EXPECT_EQ(core.state.logoutAlarms, (std::deque<std::string>{"carol", "bob"}));
}

// Logins of ids that are nobody's friend are not kept once the friend list is known, nor ids
// longer than a user id, nor more than the list's bound: a server cannot grow the list at will.
TEST_F(Notices, FriendLoginsKeepOnlyFriendsAndStayBounded)
{
    core.state.status = 1;
    auto login = [&](const std::string& id) {
        server.push(0x68, 6, {id});
        serverNotice(srv::WM_COMMMNGR_FRIEND_LOGIN);
    };
    login(std::string(KVO_USER_ID_SIZE, 'x'));
    login("");
    EXPECT_TRUE(core.state.loginAlarms.empty());
    for (int i = 0; i < int(LoginAlarmList::kLimit) + 50; ++i)
        login("stranger" + std::to_string(i));
    EXPECT_EQ(core.state.loginAlarms.size(), LoginAlarmList::kLimit) << "the friend list is not known yet";

    core.state.loginAlarms.clear();
    core.state.friends = {{"Bob", "school"}};
    core.state.friendsKnown = true;
    hub.posted.clear();
    for (const char* id : {"stranger", "bob", "BOB"})
        login(id);
    EXPECT_EQ(core.state.loginAlarms, std::vector<std::string>{"bob"});
    EXPECT_EQ(hub.posted, (std::vector<Posted>{{WM_HUB_FRIEND_LOGIN, 1}}));
}

TEST_F(Notices, InvitationAcceptedOrDeclined)
{
    core.state.topRoomIndex = 2;
    prompter.scriptMessageBox(IDNO);
    server.push(0x53, 6, {"bob", "1", "4", "pw"});
    serverNotice(srv::WM_COMMMNGR_INVITATION);
    EXPECT_EQ(askedTexts(), std::vector<std::string>{"(bob) invites you. Will you accept?"});
    EXPECT_EQ(prompter.asked()[0].style, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(core.state.topRoomIndex, 2);
    EXPECT_TRUE(hub.posted.empty());
    // A declined invitation leaves the room to enter alone: an accepted one may be waiting for it.
    EXPECT_FALSE(core.acceptedInvitation);

    prompter.scriptMessageBox(IDYES);
    server.push(0x53, 6, {"bob", "1", "5", "pw5"});
    serverNotice(srv::WM_COMMMNGR_INVITATION);
    // The Yes writes nothing the lists share: the entry takes the invitation's room itself.
    EXPECT_EQ(core.state.topRoomIndex, 2);
    EXPECT_EQ(hub.posted, (std::vector<Posted>{{WM_HUB_INVITATION_ACCEPTED, 0}}));
    prompter.scriptMessageBox(IDNO);
    server.push(0x53, 6, {"carol", "2", "6", "pw6"});
    serverNotice(srv::WM_COMMMNGR_INVITATION);
    ASSERT_TRUE(core.acceptedInvitation);
    EXPECT_EQ(std::make_tuple(core.acceptedInvitation->topRoom, core.acceptedInvitation->room,
                              core.acceptedInvitation->password),
              std::make_tuple(1, 5, std::string("pw5")));

    // An invitation to no room asks nothing.
    server.push(0x53, 6, {"bob", "-1", "5", "pw"});
    serverNotice(srv::WM_COMMMNGR_INVITATION);
    EXPECT_EQ(prompter.asked().size(), 3u);
}

// The entry takes the room the accepted invitation's box carried; one that cannot be made (the
// room gone from the inviter's top room) leaves the user's own top room and room as they were, so
// that what he asks next asks for where he is.
TEST_F(Notices, AnAcceptedInvitationThatCannotBeEnteredLeavesTheUserWhereHeWas)
{
    inRoom(2, 4, {member("alice", "a", "a")});
    core.state.roomsTopRoom = 2;
    prompter.scriptMessageBox(IDYES);
    server.push(0x53, 6, {"bob", "1", "5", "pw5"});
    serverNotice(srv::WM_COMMMNGR_INVITATION);
    ASSERT_EQ(hub.posted, (std::vector<Posted>{{WM_HUB_INVITATION_ACCEPTED, 0}}));
    server.reply(SRV_ROOM_LIST, 1, 3, {"0"}); // the inviter's top room lists no room now
    forgetAsked();
    EXPECT_EQ(enterAcceptedInvitation(core), 0);
    EXPECT_EQ(askedTexts(), std::vector<std::string>{"The room you were invited to could not be found."});
    EXPECT_EQ(std::make_pair(core.state.topRoomIndex, core.state.roomIndex), std::make_pair(2, 4));
}

// A flood of pushes under a loop of its own, as the program runs them: no box runs a loop of
// its own, each inviter has one box (his repeats merged, its Yes entering his newest room), the
// owner's and the forced-out notices one each, the hub is told once of each, the room is
// refreshed once for the whole flood, and past the bound the rest wait their turn, a bounded list
// under one notice.
TEST_F(Notices, AFloodOfPushesStandsAsOneBoxASenderAndRunsNoLoop)
{
    // However slowly the flood is handled here, the refreshes' spacing does not pass during it.
    kvo::setIntervalOverride(kOutsideRefreshSpacing.name, 600000);
    static char name[] = "comm_tests";
    char* argv[] = {name, nullptr};
    int argc = 1;
    QCoreApplication app(argc, argv);
    inRoom(1, 4, {member("alice", "a", "a")});
    kvo::test::SilentPrompter boxes;
    setPrompter(&boxes);
    const int strangers = 3000;
    QEventLoop loop;
    QTimer::singleShot(0, [&] {
        for (int i = 0; i < 1000; ++i) {
            server.push(0x44, 6);
            serverNotice(srv::WM_COMMMNGR_OWNERSHIP_RECEIVED);
            server.push(0x3E, 6);
            serverNotice(srv::WM_COMMMNGR_FORCED_OUT);
            server.push(0x53, 6, {"bob", "1", std::to_string(10 + i), "pw" + std::to_string(i)});
            serverNotice(srv::WM_COMMMNGR_INVITATION);
        }
        for (int i = 0; i < strangers; ++i) {
            server.push(0x53, 6, {"u" + std::to_string(i), "1", "7", "pw"});
            serverNotice(srv::WM_COMMMNGR_INVITATION);
        }
        loop.quit();
    });
    loop.exec();
    // What the flood asked of the server has come back and been applied.
    ASSERT_TRUE(kvo::test::waitUntil([&] { return core.outside.unfinished() == 0; })) << "the refreshes never ended";
    setPrompter(&prompter);
    // The room's refresh once: the rest of the flood's news waits, folded into one, for the
    // spacing timer.
    EXPECT_EQ(server.fieldsSentWith(SRV_ENTER_ROOM),
              (std::vector<std::vector<std::string>>{{"1", "4", core.state.roomPassword}}));
    EXPECT_TRUE(timer.armed.count(ROOM_REFRESH_TIMER)) << "the news after the first refresh was dropped";
    EXPECT_EQ(boxes.deepestLoop, 1) << "a box asked inside a loop of its own";
    std::map<std::string, int> shown;
    for (const auto& asked : boxes.asked())
        ++shown[asked.text];
    EXPECT_EQ(shown["Now, You are the owner of this room."], 1);
    EXPECT_EQ(shown["Sorry, you are forced out by the owner of this room."], 1);
    EXPECT_EQ(shown["(bob) invites you. Will you accept?"], 1);
    EXPECT_EQ(core.boxes.open(), kvo::kOpenBoxes);
    EXPECT_EQ(core.boxes.waiting(), kvo::kWaitingBoxes);
    ASSERT_FALSE(boxes.asked().empty());
    EXPECT_EQ(boxes.asked().back().kind, kvo::kNotShownNotice);
    EXPECT_EQ(hub.posted, (std::vector<Posted>{{WM_HUB_CAPTAIN_CHANGED, 1}, {WM_HUB_FORCED_OUT, 0}}));
    kvo::clearIntervalOverrides();
}

// Bob's box answers his newest invitation; the community going away takes the open boxes' answers
// with it, so a Yes given afterwards reaches nothing.
TEST_F(Notices, AnInvitationAnswersItsNewestRoomAndNothingOnceTheCommunityWent)
{
    struct Holding : ScriptedPrompter {
        std::vector<std::function<void(PromptAnswer)>> answers;
        void ask(const PromptRequest& request, std::function<void(PromptAnswer)> done) override
        {
            ScriptedPrompter::ask(request, {});
            answers.push_back(std::move(done));
        }
    } boxes;
    setPrompter(&boxes);
    server.push(0x53, 6, {"bob", "1", "4", "pw4"});
    serverNotice(srv::WM_COMMMNGR_INVITATION);
    server.push(0x53, 6, {"bob", "2", "5", "pw5"});
    serverNotice(srv::WM_COMMMNGR_INVITATION);
    server.push(0x53, 6, {"carol", "3", "6", "pw6"});
    serverNotice(srv::WM_COMMMNGR_INVITATION);
    ASSERT_EQ(boxes.answers.size(), 2u) << "bob's second invitation merged into his box";
    boxes.answers[0](PromptAnswer::Yes);
    ASSERT_TRUE(core.acceptedInvitation);
    EXPECT_EQ(core.acceptedInvitation->room, 5);
    EXPECT_EQ(core.acceptedInvitation->password, "pw5");
    EXPECT_EQ(hub.posted, (std::vector<Posted>{{WM_HUB_INVITATION_ACCEPTED, 0}}));
    // The community goes: carol's box closes, and her Yes reaches nothing.
    core.boxes.closeAll();
    boxes.answers[1](PromptAnswer::Yes);
    setPrompter(&prompter);
    EXPECT_EQ(core.acceptedInvitation->room, 5);
    EXPECT_EQ(hub.count(WM_HUB_INVITATION_ACCEPTED), 1u);
}

TEST_F(Notices, PeersChangedRefreshesTheStatusCopyAndTheRoom)
{
    inRoom(1, 4, {member("alice", "a", "a"), member("bob", "b", "b")});
    peer.connectSlot(3, "bob");
    peerNotice(WM_COMMMNGR_PEERS_CHANGED);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(core.state.isConnected("BOB"));
    EXPECT_EQ(core.state.connectedCount(), 1);
    EXPECT_EQ(hub.posted, (std::vector<Posted>{{WM_HUB_PEERS_CHANGED, 0}}));
    EXPECT_EQ(server.sentWith(SRV_ENTER_ROOM).size(), 1u) << "two members and one connection: the room is refreshed";
}

TEST_F(Notices, ConnectionNoticesForwardedToTheHub)
{
    struct Case {
        uint32_t notice;
        intptr_t lParam;
        Posted posted;
    };
    const Case cases[] = {
        {WM_COMMMNGR_REQUEST_SENT, 0, {WM_HUB_CONNECT_REQUEST_SENT, 1}},
        {WM_COMMMNGR_REQUEST_ANSWERED, 0, {WM_HUB_CONNECT_REQUEST_ANSWERED, 0}},
        {WM_COMMMNGR_REQUEST_RECEIVED, 0, {WM_HUB_CONNECT_REQUEST_RECEIVED, 1}},
        {WM_COMMMNGR_REQUEST_CLOSED, 0, {WM_HUB_CONNECT_REQUEST_CLOSED, 0}},
        {WM_COMMMNGR_REQUEST_REFUSED, 0, {WM_HUB_PEER_REFUSED, 0}},
        {WM_COMMMNGR_FILE_TRANSFER_MODE, 1, {WM_HUB_FILE_TRANSFER_MODE, 1}},
    };
    for (const Case& c : cases) {
        hub.posted.clear();
        peerNotice(c.notice, c.lParam);
        EXPECT_EQ(hub.posted, std::vector<Posted>{c.posted}) << c.notice;
    }
    hub.posted.clear();
    peerNotice(WM_COMMMNGR_PEER_DEAD, 2);
    peerNotice(WM_COMMMNGR_ALL_PEERS_LOST);
    EXPECT_TRUE(hub.posted.empty());
    EXPECT_FALSE(handlePeerNotice(core, WM_COMMMNGR_AS_LINK_DONE, 0));
}

class RequestOutcome : public Notices {
protected:
    RequestOutcome()
    {
        inRoom(1, 4, {member("alice", "203.0.113.7", "203.0.113.7"), member("bob", "198.51.100.4", "198.51.100.4")});
        server.reply(SRV_CONNECT, 13, 3, {"31", "relay.example", "bob"});
    }
};

TEST_F(RequestOutcome, ATimedOutMemberGetsASecondTryThroughTheRelay)
{
    peer.busy[2] = "bob";
    peerNotice(WM_COMMMNGR_REQUEST_TIMEOUT, 2);
    EXPECT_EQ(std::string(core.state.busyUsers[2].data()), "bob");
    EXPECT_EQ(peer.connects, (std::vector<PeerConnect>{{5, "relay.example", 31, 1, "bob"}}));
    EXPECT_EQ(hub.count(WM_HUB_PEER_LINES_BUSY), 0u);
    EXPECT_EQ(timer.armed.at(CONNECT_QUEUE_TIMER), 5000u);
}

// Where the server has no relay, a member whose request went unanswered is asked once more
// directly, and when that goes unanswered too the user hears his lines are busy, once: he is
// neither dropped in silence nor given up, but asked again at the queue's backing-off pace.
TEST_F(RequestOutcome, WithoutARelayTheSecondTryIsDirectAndItsTimeOutIsTold)
{
    server.reply(SRV_CONNECT, 13, 4, {"{no relay}"});
    peer.busy[2] = "bob";
    peerNotice(WM_COMMMNGR_REQUEST_TIMEOUT, 2);
    EXPECT_EQ(peer.connects, (std::vector<PeerConnect>{{1, "198.51.100.4", 0, 1, "bob"}}));
    EXPECT_EQ(hub.count(WM_HUB_PEER_LINES_BUSY), 0u);
    peer.busy[3] = "bob";
    hub.posted.clear();
    peerNotice(WM_COMMMNGR_REQUEST_TIMEOUT, 3);
    EXPECT_EQ(peer.connects.size(), 1u);
    EXPECT_EQ(hub.posted, (std::vector<Posted>{{WM_HUB_PEER_LINES_BUSY, 3}}));
    EXPECT_TRUE(isPendingConnect(core, "bob") || timer.armed.count(CONNECT_QUEUE_TIMER)) << "bob is given up";
    timePasses(30000);
    EXPECT_GT(peer.connects.size(), 1u) << "bob is not asked again";
    peerNotice(WM_COMMMNGR_REQUEST_TIMEOUT, 3);
    EXPECT_EQ(hub.count(WM_HUB_PEER_LINES_BUSY), 1u) << "told again";
}

TEST_F(RequestOutcome, AMemberAlreadyTriedThroughTheRelayIsBusy)
{
    peer.busy[2] = "bob";
    core.state.relayTried = {"bob"};
    peerNotice(WM_COMMMNGR_REQUEST_TIMEOUT, 2);
    EXPECT_EQ(hub.count(WM_HUB_PEER_LINES_BUSY), 1u);
    EXPECT_EQ(hub.posted.front(), (Posted{WM_HUB_PEER_LINES_BUSY, 2}));
}

TEST_F(RequestOutcome, RejectionsAndBusyLinesAreToldWithTheSlot)
{
    peer.busy[1] = "bob";
    peerNotice(WM_COMMMNGR_REQUEST_REJECTED, 1);
    peerNotice(WM_COMMMNGR_LINES_BUSY, 1);
    peerNotice(WM_COMMMNGR_LINES_BUSY, 9);
    EXPECT_EQ(hub.posted, (std::vector<Posted>{{WM_HUB_PEER_REJECTED, 1}, {WM_HUB_PEER_LINES_BUSY, 1}}));
    EXPECT_EQ(std::string(core.state.busyUsers[1].data()), "bob");
}

TEST_F(RequestOutcome, AFailedTcpConnectIsRetriedThroughTheRelay)
{
    peer.retry = {"bob"};
    peerNotice(WM_COMMMNGR_CONNECT_FAILED);
    EXPECT_EQ(peer.connects, (std::vector<PeerConnect>{{5, "relay.example", 31, 1, "bob"}}));
    peer.retry = {"stranger"};
    peerNotice(WM_COMMMNGR_CONNECT_FAILED);
    EXPECT_EQ(peer.connects.size(), 1u);
}

} // namespace
} // namespace kvo::comm::test
