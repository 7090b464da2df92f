// The community manager's handling of the kernels' notices: every push of the server, the
// losses of the server, and the peer kernel's news about connections.
#include "comm_protocol.h"
#include "comm_test_support.h"
#include "kvo/comm_messages.h"
#include "kvo/notice_queue.h"
#include "kvo/peer_messages.h"
#include "kvo/server_protocol.h"
#include "kvo/testing/nesting_prompter.h"
#include "notice_handlers.h"

#include <gtest/gtest.h>

#include <functional>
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

// The hub closes every window when it hears the server is lost, so the message must have been
// read by then: while the box is up, nothing has reached the hub yet.
TEST_F(Notices, TheUserIsToldBeforeTheHubHearsTheServerIsLost)
{
    class NotingPrompter : public ScriptedPrompter {
    public:
        explicit NotingPrompter(const RecordingHub& hub) : hub_(hub) {}
        int messageBox(KvoHWnd owner, std::string_view text, std::string_view caption, unsigned style) override
        {
            postsWhileShown.push_back(hub_.posted.size());
            return ScriptedPrompter::messageBox(owner, text, caption, style);
        }
        std::vector<std::size_t> postsWhileShown;

    private:
        const RecordingHub& hub_;
    };
    for (uint32_t notice : {srv::WM_COMMMNGR_SERVER_LOST, srv::WM_COMMMNGR_DUPLICATE_LOGIN}) {
        SCOPED_TRACE(notice);
        NotingPrompter noting(hub);
        setPrompter(&noting);
        hub.posted.clear();
        core.state.status = 1;
        serverNotice(notice);
        setPrompter(&prompter);
        EXPECT_EQ(noting.postsWhileShown, std::vector<std::size_t>{0});
        EXPECT_EQ(hub.posted, (std::vector<Posted>{{WM_HUB_SERVER_LOST, 0}}));
    }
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
    EXPECT_EQ(core.invitationTopRoom, -1);
    EXPECT_EQ(core.invitationRoom, -1);
    EXPECT_EQ(core.invitationPassword, "");

    prompter.scriptMessageBox(IDYES);
    server.push(0x53, 6, {"bob", "1", "5", "pw5"});
    serverNotice(srv::WM_COMMMNGR_INVITATION);
    EXPECT_EQ(core.state.topRoomIndex, 1);
    EXPECT_EQ(hub.posted, (std::vector<Posted>{{WM_HUB_INVITATION_ACCEPTED, 0}}));
    prompter.scriptMessageBox(IDNO);
    server.push(0x53, 6, {"carol", "2", "6", "pw6"});
    serverNotice(srv::WM_COMMMNGR_INVITATION);
    EXPECT_EQ(std::make_tuple(core.invitationTopRoom, core.invitationRoom, core.invitationPassword),
              std::make_tuple(1, 5, std::string("pw5")));

    // An invitation to no room asks nothing.
    server.push(0x53, 6, {"bob", "-1", "5", "pw"});
    serverNotice(srv::WM_COMMMNGR_INVITATION);
    EXPECT_EQ(prompter.asked().size(), 3u);
}

// Invitations pushed while an invitation's box is open wait behind it (bounded, the rest counted)
// instead of opening boxes inside its event loop; a yes enters the room of its own invitation.
TEST_F(Notices, AFloodOfInvitationsNeverNestsBoxes)
{
    kvo::test::NestingPrompter boxes;
    setPrompter(&boxes);
    const int flood = 3000;
    boxes.whileOpen = [&] {
        if (boxes.texts.size() > 1)
            return;
        for (int i = 0; i < flood; ++i) {
            server.push(0x53, 6, {"u" + std::to_string(i), "1", std::to_string(10 + i), "pw" + std::to_string(i)});
            serverNotice(srv::WM_COMMMNGR_INVITATION);
        }
    };
    boxes.scriptMessageBox(IDNO);
    boxes.scriptMessageBox(IDYES); // the first waiting invitation, u0's
    for (std::size_t i = 1; i < kvo::kNoticesWaitingPerKind; ++i)
        boxes.scriptMessageBox(IDNO);
    server.push(0x53, 6, {"bob", "2", "4", "pw"});
    serverNotice(srv::WM_COMMMNGR_INVITATION);
    setPrompter(&prompter);
    EXPECT_EQ(boxes.deepest, 1);
    ASSERT_EQ(boxes.texts.size(), 1 + kvo::kNoticesWaitingPerKind);
    EXPECT_EQ(boxes.texts[1], kvo::noticeTextWithMore("(u0) invites you. Will you accept?",
                                                      flood - kvo::kNoticesWaitingPerKind));
    EXPECT_EQ(hub.posted, (std::vector<Posted>{{WM_HUB_INVITATION_ACCEPTED, 0}}));
    EXPECT_EQ(core.state.topRoomIndex, 1);
    EXPECT_EQ(core.invitationRoom, 10);
    EXPECT_EQ(core.invitationPassword, "pw0");
}

// The owner's and the forced-out notices pushed again and again while the first box is open:
// no box inside it, one box of each kind, the hub told once of each, and the room refreshed
// for the first push and once more, spaced from it, for all the others.
TEST_F(Notices, AFloodOfOwnershipAndForcedOutAsksOnceAndNeverNestsBoxes)
{
    inRoom(1, 4, {member("alice", "a", "a")});
    kvo::test::NestingPrompter boxes;
    setPrompter(&boxes);
    boxes.whileOpen = [&] {
        if (boxes.texts.size() > 1)
            return;
        for (int i = 0; i < 1000; ++i) {
            server.push(0x44, 6);
            serverNotice(srv::WM_COMMMNGR_OWNERSHIP_RECEIVED);
            server.push(0x3E, 6);
            serverNotice(srv::WM_COMMMNGR_FORCED_OUT);
        }
    };
    server.push(0x44, 6);
    serverNotice(srv::WM_COMMMNGR_OWNERSHIP_RECEIVED);
    setPrompter(&prompter);
    EXPECT_EQ(boxes.deepest, 1);
    EXPECT_EQ(boxes.texts, (std::vector<std::string>{"Now, You are the owner of this room.",
                                                     "Sorry, you are forced out by the owner of this room."}));
    EXPECT_EQ(hub.posted, (std::vector<Posted>{{WM_HUB_CAPTAIN_CHANGED, 1}, {WM_HUB_FORCED_OUT, 0}}));
    ASSERT_TRUE(settle());
    EXPECT_EQ(server.fieldsSentWith(SRV_ENTER_ROOM).size(), 1u);
    EXPECT_EQ(timer.armed.count(ROOM_REFRESH_TIMER), 1u) << "the flood's refresh is not spaced from the first";
    refreshTimerGoesOff();
    ASSERT_TRUE(settle());
    EXPECT_EQ(server.fieldsSentWith(SRV_ENTER_ROOM).size(), 2u);
    EXPECT_TRUE(timer.armed.empty());

    // Back in a room, the next forced-out is told again.
    hub.posted.clear();
    core.setStatus(COMM_STATUS_IN_ROOM);
    server.push(0x3E, 6);
    serverNotice(srv::WM_COMMMNGR_FORCED_OUT);
    EXPECT_EQ(hub.posted, (std::vector<Posted>{{WM_HUB_FORCED_OUT, 0}}));
}

// The server refuses, with its reason, every refresh of the room that a push asks for, while
// the pushes keep coming: each reason is told in a box of the notice queue, one box at a time,
// never one inside another's loop, and the refresh the flood asked for runs once, spaced.
TEST_F(Notices, RefusedRefreshesTellTheirReasonOneBoxAtATime)
{
    struct Case {
        const char* name;
        std::function<void()> push;
        std::vector<std::string> texts; // the boxes, in order
    };
    const std::string closed = "The room is closed.", owner = "Now, You are the owner of this room.";
    const Case cases[] = {
        {"owner handed",
         [&] {
             server.push(0x44, 6);
             serverNotice(srv::WM_COMMMNGR_OWNERSHIP_RECEIVED);
         },
         {owner, closed, closed}},
        {"members that the connections do not match", [&] { peerNotice(WM_COMMMNGR_PEERS_CHANGED); }, {closed, closed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        inRoom(1, 4, {member("alice", "a", "a"), member("bob", "b", "b")});
        server.reply(SRV_ENTER_ROOM, 1, 4, {"{" + closed + "}"});
        kvo::test::NestingPrompter boxes;
        setPrompter(&boxes);
        boxes.whileOpen = [&] {
            if (boxes.texts.size() > 1)
                return;
            for (int i = 0; i < 1000; ++i)
                c.push();
        };
        const std::size_t refreshesBefore = server.sentWith(SRV_ENTER_ROOM).size();
        c.push();
        ASSERT_TRUE(settleWithTimers());
        setPrompter(&prompter);
        EXPECT_EQ(boxes.deepest, 1) << "a box opened inside another's loop";
        EXPECT_EQ(boxes.texts, c.texts);
        EXPECT_EQ(server.sentWith(SRV_ENTER_ROOM).size() - refreshesBefore, 2u);
        EXPECT_FALSE(kvo::noticeOpen());
    }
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

TEST_F(RequestOutcome, AMemberAlreadyTriedThroughTheRelayIsBusy)
{
    peer.busy[2] = "bob";
    core.state.relayTried = {"bob"};
    peerNotice(WM_COMMMNGR_REQUEST_TIMEOUT, 2);
    EXPECT_TRUE(peer.connects.empty());
    EXPECT_TRUE(core.pending.empty());
    EXPECT_EQ(hub.posted, (std::vector<Posted>{{WM_HUB_PEER_LINES_BUSY, 2}, {WM_HUB_CONNECT_ALL_STATE, 0}}));
}

TEST_F(RequestOutcome, RejectionsAndBusyLinesAreToldWithTheSlot)
{
    peer.busy[1] = "bob";
    peerNotice(WM_COMMMNGR_REQUEST_REJECTED, 1);
    peerNotice(WM_COMMMNGR_LINES_BUSY, 1);
    peerNotice(WM_COMMMNGR_LINES_BUSY, 9);
    EXPECT_EQ(hub.posted, (std::vector<Posted>{{WM_HUB_PEER_REJECTED, 1},
                                               {WM_HUB_CONNECT_ALL_STATE, 0},
                                               {WM_HUB_PEER_LINES_BUSY, 1},
                                               {WM_HUB_CONNECT_ALL_STATE, 0},
                                               {WM_HUB_CONNECT_ALL_STATE, 0}}));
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
