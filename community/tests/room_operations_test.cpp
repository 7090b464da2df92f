// The operations behind the panels: entering top rooms and rooms, the pending-connection
// queue, ownership, invitations, friends, room deletion, blocking and transparency.
#include "comm_protocol.h"
#include "comm_test_support.h"
#include "kvo/comm_messages.h"
#include "notice_handlers.h"
#include "pending_connects.h"
#include "room_operations.h"
#include "room_membership.h"
#include "login.h"
#include "kvo/server_protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <set>

namespace kvo::comm::test {
namespace {

class PasswordDialog : public NoDialogs {
public:
    std::optional<std::string> roomPassword() override
    {
        ++asked;
        if (whileOpen)
            whileOpen();
        return typed;
    }
    std::optional<FriendEntry> addFriend(std::string_view initial) override
    {
        if (!friendEntry)
            return std::nullopt;
        FriendEntry entry = *friendEntry;
        if (entry.userId.empty())
            entry.userId = initial;
        return entry;
    }

    std::optional<std::string> typed;
    std::optional<FriendEntry> friendEntry;
    int asked = 0;
    std::function<void()> whileOpen; // what the user does in other windows while it stands
};

RoomRecord room(int index, const std::string& kind, const std::string& current, const std::string& max,
                const std::string& captain)
{
    RoomRecord r;
    r.kind = kind;
    r.name = "Room " + std::to_string(index);
    r.maxUsers = max;
    r.currentUsers = current;
    r.captain = captain;
    r.index = index;
    r.creator = captain;
    return r;
}

class Rooms : public CommFixture {
protected:
    Rooms()
    {
        core.setDialogs(&dialogs);
        server.connected = true;
        core.state.loggedIn = true;
        core.state.status = 1;
        core.state.userId = "alice";
        core.state.localAddress = core.state.publicAddress = "203.0.113.7";
        core.state.topRooms = {{1, "Lobby", "N", 3}, {2, "Closed", "0", 0}, {3, "Members", "Y", 1}};
        core.state.topRoomIndex = 1;
        core.state.roomsTopRoom = 1;
        core.state.rooms = {room(4, "2", "1", "10", "bob"), room(5, "0", "1", "10", "carol"),
                            room(6, "2", "10", "10", "bob"), room(7, "0", "0", "5", " alice "),
                            room(8, "2", "010", "10", "bob"), room(9, "2", "1", "5", "alice")};
        server.reply(SRV_ENTER_ROOM, 1, 3, enterReply());
    }
    // The server's answer to an entry: no rooms, then alice and bob as members.
    static std::vector<std::string> enterReply()
    {
        std::vector<std::string> fields = {"0"};
        for (const auto& m : {member("alice", "203.0.113.7", "203.0.113.7"), member("bob", "198.51.100.4", "198.51.100.4")})
            fields.insert(fields.end(), m.begin(), m.end());
        return fields;
    }
    int enter(int roomIndex)
    {
        core.state.roomIndex = roomIndex;
        // The reply empties the room list; keep a copy so that later entries find their rooms.
        const auto rooms = core.state.rooms;
        const int result = enterRoom(core, nullptr);
        if (core.state.rooms.empty())
            core.state.rooms = rooms;
        return result;
    }
    std::vector<std::vector<std::string>> entries() const { return server.fieldsSentWith(SRV_ENTER_ROOM); }

    PasswordDialog dialogs;
};

TEST_F(Rooms, EnteringATopRoomEntersItsRoomZero)
{
    EXPECT_EQ(createUserList(core), 1);
    EXPECT_EQ(entries(), (std::vector<std::vector<std::string>>{{"1", "0", "9999"}}));
    EXPECT_EQ(core.state.roomIndex, 0);
    EXPECT_TRUE(core.hasPanel(PanelKind::User));
    EXPECT_EQ(core.state.roomUsers.size(), 2u);
    EXPECT_TRUE(hub.posted.empty());
}

TEST_F(Rooms, ATopRoomThatCannotBeEnteredIsRefusedWithoutARequest)
{
    struct Case {
        const char* name;
        int topRoom;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"none chosen", -1, {}},
        {"unknown", 42, {}},
        {"no access", 2, {"Sorry, You have no authority to enter this room."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hub.posted.clear();
        forgetAsked();
        core.state.topRoomIndex = c.topRoom;
        EXPECT_EQ(createUserList(core), 0);
        EXPECT_EQ(hub.posted, (std::vector<Posted>{{WM_HUB_ENTER_ROOM_FAILED, 0}}));
        EXPECT_EQ(askedTexts(), c.messages);
    }
    EXPECT_TRUE(server.sent.empty());
    EXPECT_FALSE(core.hasPanel(PanelKind::User));
}

TEST_F(Rooms, ARefusedTopRoomShowsTheServersReason)
{
    server.reply(SRV_ENTER_ROOM, 1, 4, {"{Top room closed}"});
    EXPECT_EQ(createUserList(core), 0);
    EXPECT_EQ(askedTexts(), std::vector<std::string>{"Top room closed"});
    EXPECT_EQ(hub.posted, (std::vector<Posted>{{WM_HUB_ENTER_ROOM_FAILED, 0}}));
}

TEST_F(Rooms, EnteringAPublicRoomStartsTheConnections)
{
    core.state.blocked = {"zed"};
    core.state.relayTried = {"zed"};
    ASSERT_EQ(enter(4), 1);
    EXPECT_EQ(entries(), (std::vector<std::vector<std::string>>{{"1", "4", "9999"}}));
    EXPECT_EQ(core.state.status, 2);
    EXPECT_EQ(peer.currentStatus, 2);
    EXPECT_EQ(core.state.captain, 0);
    EXPECT_EQ(core.state.roomPassword, "9999");
    EXPECT_EQ(core.state.roomKind, "2");
    EXPECT_EQ(core.state.currentRoom.room.name, "Room 4");
    EXPECT_TRUE(core.state.blocked.empty());
    EXPECT_TRUE(core.state.relayTried.empty());
    EXPECT_EQ(peer.connectInfoResets, 1);
    EXPECT_EQ(peer.connects, (std::vector<PeerConnect>{{1, "198.51.100.4", 0, 1, "bob"}}));
    EXPECT_EQ(hub.posted, (std::vector<Posted>{{WM_HUB_CONNECT_ALL_STATE, 1}}));
    EXPECT_EQ(timer.armed.at(CONNECT_QUEUE_TIMER), 5000u);
}

TEST_F(Rooms, AFullRoomIsTheSameTextInBothCounts)
{
    EXPECT_EQ(enter(6), 0);
    EXPECT_EQ(askedTexts(), std::vector<std::string>{"Room is already full or closed."});
    EXPECT_TRUE(entries().empty());
    EXPECT_EQ(core.state.roomIndex, 6) << "the index the user chose stays (it was the current one)";
    EXPECT_EQ(enter(8), 1) << "010 of 10 is not the same text";
}

TEST_F(Rooms, ASecretRoomAsksForItsPassword)
{
    dialogs.typed = std::nullopt;
    core.state.roomIndex = 5;
    EXPECT_EQ(enterRoom(core, nullptr), 0);
    EXPECT_TRUE(entries().empty()) << "Cancel sends nothing";

    dialogs.typed = "open sesame";
    EXPECT_EQ(enter(5), 1);
    EXPECT_EQ(entries().back(), (std::vector<std::string>{"1", "5", "open sesame"}));
    EXPECT_EQ(core.state.roomPassword, "open sesame");
    EXPECT_EQ(core.state.currentRoom.password, "open sesame");
}

// The password dialog runs a loop of its own, in which the user may click a row of the room list,
// and a selected row becomes the room index: the entry still asks for the room he chose to enter,
// and the state names that room once he is in.
TEST_F(Rooms, ASelectionWhileThePasswordIsTypedChangesNotTheRoomEntered)
{
    dialogs.typed = "open sesame";
    dialogs.whileOpen = [this] { core.state.roomIndex = 4; };
    EXPECT_EQ(enter(5), 1);
    EXPECT_EQ(entries(), (std::vector<std::vector<std::string>>{{"1", "5", "open sesame"}}));
    EXPECT_EQ(core.state.roomIndex, 5);
    EXPECT_EQ(core.state.currentRoom.room.index, 5);
}

TEST_F(Rooms, TheCaptainOfASecretRoomGetsASecondTryWithTheTypedPassword)
{
    core.state.roomPassword = "stale";
    int replies = 0;
    server.answer(SRV_ENTER_ROOM, 1, [&](const ServerFrame&) {
        return std::optional<ServerFrame>(++replies == 1 ? fake::makeFrame(SRV_ENTER_ROOM, 4, {"{Wrong password}"})
                                                         : fake::makeFrame(SRV_ENTER_ROOM, 3, enterReply()));
    });
    dialogs.typed = "fresh";
    EXPECT_EQ(enter(7), 1);
    EXPECT_EQ(entries(), (std::vector<std::vector<std::string>>{{"1", "7", "stale"}, {"1", "7", "fresh"}}));
    EXPECT_TRUE(prompter.asked().empty()) << "the captain's first refusal is not shown";
    EXPECT_EQ(core.state.captain, 1);
    EXPECT_EQ(core.state.roomPassword, "fresh");
}

TEST_F(Rooms, TheCaptainOfAPublicRoomGetsNoSecondTry)
{
    core.state.roomPassword = "kept";
    server.reply(SRV_ENTER_ROOM, 1, 4, {"{closed}"});
    EXPECT_EQ(enter(9), 0);
    EXPECT_EQ(entries().size(), 1u);
    EXPECT_EQ(dialogs.asked, 0);
    EXPECT_EQ(core.state.captain, 0);
    EXPECT_EQ(core.state.roomPassword, "kept");
    EXPECT_EQ(core.state.status, 1);
}

TEST_F(Rooms, AFailedEntryRestoresTheIndexesAndPassword)
{
    core.state.roomPassword = "before";
    core.state.topRoomIndex = 1;
    core.state.roomsTopRoom = 3;
    core.acceptedInvitation = Invitation{3, 4, "inv"};
    server.reply(SRV_ENTER_ROOM, 1, 4, {"{gone}"});
    core.state.roomIndex = 9;
    EXPECT_EQ(enterAcceptedInvitation(core), 0);
    EXPECT_EQ(core.state.topRoomIndex, 1);
    EXPECT_EQ(core.state.roomIndex, 9);
    EXPECT_EQ(core.state.roomPassword, "before");
    EXPECT_EQ(askedTexts(), std::vector<std::string>{"gone"});
}

TEST_F(Rooms, AnInvitationIsEnteredWithItsOwnPasswordEvenInTheUsersOwnRoom)
{
    core.acceptedInvitation = Invitation{1, 7, "from bob"};
    core.state.roomIndex = 0;
    ASSERT_FALSE(core.hasPanel(PanelKind::User));
    ASSERT_EQ(enterAcceptedInvitation(core), 1);
    EXPECT_EQ(entries(), (std::vector<std::vector<std::string>>{{"1", "7", "from bob"}}));
    EXPECT_EQ(core.state.captain, 0);
    EXPECT_EQ(dialogs.asked, 0);
    // The user panel shows the members the entry returned, and the user stays in the room.
    EXPECT_TRUE(core.hasPanel(PanelKind::User));
    EXPECT_EQ(core.state.roomIndex, 7);
    ASSERT_EQ(core.state.roomUsers.size(), 2u);
    EXPECT_EQ(core.state.roomUsers[1].userId(), "bob");
}

// Accepted at the Top Rooms list, or in another top room's rooms: the invitation's top room is
// listed first, then its room entered; a room the list does not hold is said, and nothing is
// entered. An entry by invitation takes the accepted one once.
TEST_F(Rooms, AnInvitationIsEnteredFromWhereverTheUserStandsOrSaysWhyNot)
{
    struct Case {
        const char* name;
        std::vector<RoomRecord> listed; // what the user's room list holds
        int listedTop;
        std::vector<std::string> roomListReply;
        int entered;
        std::vector<std::vector<std::string>> entries;
        std::vector<std::string> told;
    };
    // kind, name, max, current, captain, index, option, creator
    // The list holds another room before the invitation's, which a refill selects.
    const std::vector<std::string> tea = {"2", "2", "Other", "10", "1", "bob", "8", "0", "bob",
                                          "2", "Tea", "10", "1", "bob", "7", "0", "bob"};
    const std::vector<std::string> other = {"1", "2", "Other", "10", "1", "bob", "8", "0", "bob"};
    const Case cases[] = {
        {"at the Top Rooms list", {}, -1, tea, 1, {{"3", "7", "pw"}}, {}},
        {"in another top room", core.state.rooms, 1, tea, 1, {{"3", "7", "pw"}}, {}},
        {"the room has gone", {}, -1, other, 0, {}, {"The room you were invited to could not be found."}},
    };
    // The room panel stands, and a refill selects its first row, which names a room, as the
    // panels do.
    struct SelectingPanels : PanelHost {
        CommState* state = nullptr;
        bool create(PanelKind) override { return true; }
        void destroy(PanelKind) override {}
        void show(PanelKind, int) override {}
        bool isVisible(PanelKind) const override { return true; }
        void enable(PanelKind, bool) override {}
        void refill(PanelKind kind) override
        {
            if (kind == PanelKind::Room && !state->rooms.empty())
                state->roomIndex = state->rooms.front().index;
        }
        void redrawUserList() override {}
        void setTransparency(PanelKind, unsigned) override {}
        void clearTransparency(PanelKind) override {}
    } panels;
    panels.state = &core.state;
    core.setPanelHost(&panels);
    core.markPanel(PanelKind::Room, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core.state.rooms = c.listed;
        core.state.roomsTopRoom = c.listedTop;
        core.state.status = 1;
        server.reply(SRV_ROOM_LIST, 1, 3, c.roomListReply);
        forgetAsked();
        const std::size_t before = entries().size(), lists = server.fieldsSentWith(SRV_ROOM_LIST).size();
        core.acceptedInvitation = Invitation{3, 7, "pw"};
        EXPECT_EQ(enterAcceptedInvitation(core), c.entered);
        EXPECT_EQ(server.fieldsSentWith(SRV_ROOM_LIST).size(), lists + 1);
        EXPECT_EQ(server.fieldsSentWith(SRV_ROOM_LIST).back(), std::vector<std::string>{"3"});
        const auto all = entries();
        EXPECT_EQ(std::vector<std::vector<std::string>>(all.begin() + long(before), all.end()), c.entries);
        EXPECT_EQ(askedTexts(), c.told);
        EXPECT_FALSE(core.acceptedInvitation) << "taken once";
        // Entered again without a new Yes, it enters nothing.
        if (c.entered) {
            EXPECT_EQ(enterAcceptedInvitation(core), 0);
        }
    }
    core.setPanelHost(nullptr);
}

// The connection count bounds how many members are connected or asked at once, not which rows
// may be: a member listed beyond it is asked as soon as a line is left.
TEST_F(Rooms, ConnectToAllAsksNoMoreAtOnceThanTheConnectionCount)
{
    inRoom(1, 4, {member("m0", "198.51.100.10", "198.51.100.10"), member("m1", "198.51.100.11", "198.51.100.11"),
                  member("alice", "203.0.113.7", "203.0.113.7"), member("m3", "198.51.100.13", "198.51.100.13"),
                  member("m4", "198.51.100.14", "198.51.100.14")});
    core.state.maxConnections = 2;
    connectToAll(core);
    const auto asked = [&] {
        std::vector<std::string> ids;
        for (const PeerConnect& c : peer.connects)
            ids.push_back(c.userId);
        return ids;
    };
    EXPECT_EQ(asked(), (std::vector<std::string>{"m0", "m1"})) << "two lines";
    EXPECT_TRUE(isPendingConnect(core, "m3"));

    peer.connectSlot(0, "m0");
    core.state.peerStatus = peer.table;
    core.state.roomUsers.erase(core.state.roomUsers.begin() + 1); // m1 left before he answered
    connectNextPending(core);
    EXPECT_EQ(asked(), (std::vector<std::string>{"m0", "m1", "m3"})) << "m3 takes the line m1 left";
    peer.connectSlot(1, "m3");
    core.state.peerStatus = peer.table;
    hub.posted.clear();
    timePasses(60000);
    EXPECT_EQ(asked().size(), 3u) << "both lines are connected: m4 waits for one to end";
    EXPECT_EQ(hub.posted, (std::vector<Posted>{{WM_HUB_CONNECT_ALL_STATE, 0}}));
    EXPECT_TRUE(timer.armed.empty()) << "nobody can be connected until a line ends";
}

// A member who leaves and comes back at once finds the members still shown through the
// connections his leaving is closing. Each is connected again once his old slot is gone, whatever
// ask to another is under way; a connection made while he was out is ended, and a member who has
// left the room meanwhile is not connected.
TEST_F(Rooms, ConnectionsClosingAtTheEntryAreMadeAgainOnceGone)
{
    const std::vector<std::vector<std::string>> members = {
        member("alice", "203.0.113.7", "203.0.113.7"), member("bob", "198.51.100.4", "198.51.100.4"),
        member("carol", "198.51.100.5", "198.51.100.5"), member("dave", "198.51.100.6", "198.51.100.6"),
        member("erin", "198.51.100.7", "198.51.100.7")};
    std::vector<std::string> reply = {"0"};
    for (const auto& m : members)
        reply.insert(reply.end(), m.begin(), m.end());
    server.reply(SRV_ENTER_ROOM, 1, 3, reply);
    inRoom(1, 4, members);
    peer.connectSlot(0, "bob");
    peer.connectSlot(1, "carol");
    peer.connectSlot(2, "erin");
    core.state.peerStatus = peer.table;
    const auto slotGoes = [&](int slot) {
        peer.table.slot[slot] = RemoteClientStatus{};
        ASSERT_TRUE(handlePeerNotice(core, WM_COMMMNGR_PEERS_CHANGED, 0));
    };

    // He leaves as the hub has him leave; dave connects to him while he is out.
    for (int slot = 0; slot < MAX_REMOTE_CLIENTS; ++slot)
        disconnectPeer(core, slot, false);
    EXPECT_EQ(peer.disconnects.size(), static_cast<std::size_t>(MAX_REMOTE_CLIENTS));
    clearPendingConnects(core);
    core.state.status = 1;
    peer.connectSlot(3, "dave");
    ASSERT_TRUE(handlePeerNotice(core, WM_COMMMNGR_PEERS_CHANGED, 0));
    EXPECT_EQ(peer.disconnects.back(), 3) << "a connection stands while the user is in no room";
    EXPECT_EQ(peer.disconnects.size(), static_cast<std::size_t>(MAX_REMOTE_CLIENTS) + 1);

    ASSERT_EQ(enter(4), 1);
    EXPECT_TRUE(peer.connects.empty()) << "bob, carol and erin are still shown, dave's is ending";

    hub.posted.clear();
    ASSERT_NO_FATAL_FAILURE(slotGoes(0));
    ASSERT_EQ(peer.connects, (std::vector<PeerConnect>{{1, "198.51.100.4", 0, 1, "bob"}}));
    EXPECT_EQ(timer.armed.at(CONNECT_QUEUE_TIMER), 5000u);
    EXPECT_EQ(hub.count(WM_HUB_CONNECT_ALL_STATE), 1u);
    peer.connectSlot(5, "bob");

    ASSERT_NO_FATAL_FAILURE(slotGoes(1));
    EXPECT_EQ(peer.connects.back(), (PeerConnect{1, "198.51.100.5", 0, 1, "carol"})) << "bob's ask held carol's";
    peer.connectSlot(6, "carol");

    core.state.roomUsers.pop_back(); // erin leaves the room before her old slot is gone
    ASSERT_NO_FATAL_FAILURE(slotGoes(2));
    timePasses(60000);
    EXPECT_EQ(peer.connects.size(), 2u) << "neither erin, who left, nor dave, who stayed connected";
    EXPECT_EQ(hub.count(WM_HUB_CONNECT_ALL_STATE), 2u);
    EXPECT_TRUE(timer.armed.empty());
}

// A member who came back while his old connection still stands on bob's side is refused there:
// "already connected" (which the kernel does not report: it only lets bob's slot go, with bob
// still not connected) while the old connection is still heard, "no free line" when bob's lines are
// full. He asks bob again as long as both are in the room, at a pace that backs off from the
// queue's step to its bound; the user hears of the busy lines once.
struct AskAgainCase {
    const char* what;
    bool noFreeLine; // else bob's side answered "already connected"
};

void PrintTo(const AskAgainCase& c, std::ostream* out) { *out << c.what; }

class AskAgain : public Rooms, public ::testing::WithParamInterface<AskAgainCase> {};

TEST_P(AskAgain, ARefusedMemberIsAskedAgainAtABackingOffPaceWithoutEnd)
{
    inRoom(1, 4, {member("alice", "203.0.113.7", "203.0.113.7"), member("bob", "198.51.100.4", "198.51.100.4")});
    connectToAll(core);
    const PeerConnect bob{1, "198.51.100.4", 0, 1, "bob"};
    ASSERT_EQ(peer.connects, std::vector<PeerConnect>{bob});
    std::vector<uint32_t> gaps;
    uint32_t lastAsk = clock.ms;
    while (peer.connects.size() < 8) {
        const std::size_t before = peer.connects.size();
        if (GetParam().noFreeLine) {
            peer.busy[2] = "bob";
            ASSERT_TRUE(handlePeerNotice(core, WM_COMMMNGR_LINES_BUSY, 2));
            EXPECT_EQ(peer.connects.size(), before) << "asked again at once, not at the pace";
        }
        ASSERT_TRUE(queueTimerGoesOff()) << "bob is no longer asked after " << before << " asks";
        if (peer.connects.size() > before) {
            EXPECT_EQ(peer.connects.back(), bob);
            gaps.push_back(clock.ms - lastAsk);
            lastAsk = clock.ms;
        }
    }
    EXPECT_EQ(gaps, (std::vector<uint32_t>{5000, 10000, 20000, 30000, 30000, 30000, 30000}));
    EXPECT_EQ(hub.count(WM_HUB_PEER_LINES_BUSY), GetParam().noFreeLine ? 1u : 0u) << "told once however often asked";
}

INSTANTIATE_TEST_SUITE_P(Refusals, AskAgain,
                         ::testing::Values(AskAgainCase{"AlreadyConnected", false}, AskAgainCase{"NoFreeLine", true}),
                         [](const auto& info) { return std::string(info.param.what); });

// He stops asking once bob is connected, or once bob has left the room.
TEST_F(Rooms, AMemberIsNotAskedAgainOnceConnectedOrGone)
{
    inRoom(1, 4, {member("alice", "203.0.113.7", "203.0.113.7"), member("bob", "198.51.100.4", "198.51.100.4"),
                  member("carol", "198.51.100.5", "198.51.100.5")});
    connectToAll(core);
    ASSERT_EQ(peer.connects.size(), 2u);
    EXPECT_EQ(peer.connects.back().userId, "carol");
    peer.connectSlot(0, "carol");
    connectNextPending(core); // carol connected: the hub runs the queue on
    queueTimerGoesOff(); // bob answered "already connected": asked again at his pace
    ASSERT_EQ(peer.connects.size(), 3u);
    EXPECT_EQ(peer.connects.back().userId, "bob");

    peer.connectSlot(1, "bob"); // the kernel's table shows him before the copy does
    timePasses(120000);
    EXPECT_EQ(peer.connects.size(), 3u) << "bob is connected";

    inRoom(1, 4, {member("alice", "203.0.113.7", "203.0.113.7"), member("dave", "198.51.100.6", "198.51.100.6")});
    connectToAll(core);
    ASSERT_EQ(peer.connects.size(), 4u);
    core.state.roomUsers.pop_back(); // dave left after he was asked
    timePasses(120000);
    EXPECT_EQ(peer.connects.size(), 4u) << "dave is no longer in the room";
}

// What the room's connections come to does not hang on the order in which things happen: a
// member still to be connected is asked again whatever came meanwhile.
class Converging : public Rooms {
protected:
    Converging()
    {
        for (const auto& m : {member("alice", "203.0.113.7", "203.0.113.7"), member("bob", "198.51.100.4", "198.51.100.4"),
                              member("carol", "198.51.100.5", "198.51.100.5"),
                              member("dave", "198.51.100.6", "198.51.100.6")})
            all.push_back(m);
        std::vector<std::string> reply = {"0"};
        for (const auto& m : all)
            reply.insert(reply.end(), m.begin(), m.end());
        server.reply(SRV_ENTER_ROOM, 1, 3, reply);
        server.reply(SRV_CONNECT, 13, 3, {"31", "relay.example", "bob"});
    }
    // The server pushes the room's members: these.
    void pushed(const std::vector<std::vector<std::string>>& members)
    {
        std::vector<std::string> fields;
        for (const auto& m : members)
            fields.insert(fields.end(), m.begin(), m.end());
        server.push(0x5A, 3, fields);
        ASSERT_TRUE(handleServerNotice(core, kvo::server::WM_COMMMNGR_ROOM_USERS));
    }
    void peersChanged() { ASSERT_TRUE(handlePeerNotice(core, WM_COMMMNGR_PEERS_CHANGED, 0)); }
    std::size_t asksOf(const std::string& id, int mode = 0) const
    {
        return static_cast<std::size_t>(std::count_if(peer.connects.begin(), peer.connects.end(), [&](const PeerConnect& c) {
            return c.userId == id && (mode == 0 || c.mode == mode);
        }));
    }
    std::vector<std::vector<std::string>> all;
};

// Bob's side answers "already connected" (nothing is reported), and a newcomer connects within
// the queue's step: bob is asked again all the same, until he is connected.
TEST_F(Converging, AMemberAnsweredAlreadyConnectedIsAskedAgainWhateverConnectsMeanwhile)
{
    inRoom(1, 4, {all[0], all[1], all[2]});
    connectToAll(core);
    ASSERT_EQ(asksOf("bob"), 1u);
    clock.ms += 1000;
    inRoom(1, 4, {all[0], all[1], all[2], all[3]});
    peer.connectSlot(0, "dave"); // the newcomer's request, accepted here
    peersChanged();
    connectNextPending(core); // what the hub does for every new connection
    peer.connectSlot(1, "carol");
    peersChanged();
    connectNextPending(core);
    timePasses(30000);
    EXPECT_GE(asksOf("bob"), 2u) << "bob is left unconnected";
    peer.connectSlot(2, "bob");
    peersChanged();
    const std::size_t asked = peer.connects.size();
    timePasses(120000);
    EXPECT_EQ(peer.connects.size(), asked) << "asked again once every member is connected";
    EXPECT_TRUE(timer.armed.empty());
}

// He came back while the members' old connections were closing on his side; a pushed list (the
// lobby's, stale) is handled while bob's old slot goes. Bob is asked once the room's list names
// him again.
TEST_F(Converging, AMemberWhoseOldSlotGoesWhileAStaleListIsHeldIsAskedOnceListedAgain)
{
    inRoom(1, 4, all);
    peer.connectSlot(0, "bob");
    peer.connectSlot(1, "carol");
    peer.connectSlot(2, "dave");
    core.state.peerStatus = peer.table;
    connectToAll(core);
    ASSERT_TRUE(peer.connects.empty()) << "all three are still shown";
    ASSERT_NO_FATAL_FAILURE(pushed({all[0]}));
    peer.table.slot[0] = RemoteClientStatus{};
    peersChanged();
    ASSERT_NO_FATAL_FAILURE(pushed(all));
    timePasses(30000);
    EXPECT_GE(asksOf("bob"), 1u) << "bob was dropped";
    EXPECT_EQ(asksOf("carol") + asksOf("dave"), 0u) << "their connections stand";
}

// A pushed list that does not name the user (not his room's, or stale) drops nobody still to be
// asked: they are asked once the room's list names them again.
TEST_F(Converging, AListNotNamingTheUserDropsNobodyStillToBeAsked)
{
    inRoom(1, 4, all);
    connectToAll(core);
    ASSERT_EQ(asksOf("bob"), 1u);
    ASSERT_NO_FATAL_FAILURE(pushed({member("zed", "198.51.100.9", "198.51.100.9")}));
    timePasses(6000);
    ASSERT_NO_FATAL_FAILURE(pushed(all));
    timePasses(30000);
    EXPECT_GE(asksOf("carol"), 1u);
    EXPECT_GE(asksOf("dave"), 1u);
}

// The first request is lost: after its time-out he is asked through the relay at once, and when
// the relay leads nowhere either, directly again.
TEST_F(Converging, AMemberWhoseFirstRequestWasLostIsAskedAnotherWayAfterItsTimeOut)
{
    inRoom(1, 4, {all[0], all[1]});
    connectToAll(core);
    ASSERT_EQ(asksOf("bob", 1), 1u);
    timePasses(15000);
    peer.busy[2] = "bob";
    const std::size_t before = peer.connects.size();
    ASSERT_TRUE(handlePeerNotice(core, WM_COMMMNGR_REQUEST_TIMEOUT, 2));
    ASSERT_EQ(peer.connects.size(), before + 1) << "not asked again at once";
    EXPECT_EQ(peer.connects.back(), (PeerConnect{5, "relay.example", 31, 1, "bob"}));
    // The relay is dead: nothing comes of it.
    timePasses(10000);
    ASSERT_GT(peer.connects.size(), before + 1) << "not asked again after the relay led nowhere";
    EXPECT_EQ(peer.connects[before + 1], (PeerConnect{1, "198.51.100.4", 0, 1, "bob"}));
    EXPECT_EQ(hub.count(WM_HUB_PEER_LINES_BUSY), 0u);
}

// Bob's lines are busy every time he is asked: the user reads so once.
TEST_F(Converging, FiveAsksToABusyMemberTellTheUserOnce)
{
    inRoom(1, 4, {all[0], all[1]});
    connectToAll(core);
    for (int ask = 1; ask <= 5; ++ask) {
        ASSERT_EQ(asksOf("bob"), static_cast<std::size_t>(ask));
        peer.busy[2] = "bob";
        ASSERT_TRUE(handlePeerNotice(core, WM_COMMMNGR_LINES_BUSY, 2));
        // His lines are busy again each time he is asked.
        for (int turn = 0; ask < 5 && turn < 20 && asksOf("bob") == static_cast<std::size_t>(ask); ++turn)
            ASSERT_TRUE(queueTimerGoesOff()) << "bob is no longer asked after " << ask << " asks";
    }
    EXPECT_EQ(hub.count(WM_HUB_PEER_LINES_BUSY), 1u);
}

// The room's connections are worked out from the server's word: a connection to a peer whom it
// puts outside the room ends at once, and none at all stands while the user is in no room. A
// newcomer whose request came before the server's push of his entry stands until a list asked
// after his connection lacks him.
class Membership : public Converging {
protected:
    // Slot shows a connection to id, and the kernel's peer-change notice is handled.
    void connects(int slot, const std::string& id)
    {
        peer.connectSlot(slot, id);
        ASSERT_NO_FATAL_FAILURE(peersChanged());
    }
    // The server answers a request for the room's list, asked at mark, with these members.
    void answered(uint64_t mark, const std::vector<std::vector<std::string>>& members)
    {
        inRoom(1, 4, members);
        onRoomListReplaced(core, RoomWord{true, mark});
    }
};

TEST_F(Membership, AConnectionToAPeerTheServersWordPutsOutsideTheRoomEnds)
{
    struct Case {
        const char* what;
        std::function<void()> word; // what the server says after bob (slot 2) connected
        bool bobCut;
    };
    const Case cases[] = {
        {"a push of his leave", [this] { pushed({all[0], all[2], all[3]}); }, true},
        {"a push that lists him", [this] { pushed(all); }, false},
        {"a push that does not name the user (not his room's list)", [this] { pushed({all[2], all[3]}); }, false},
        {"an answer asked after his connection that lacks him",
         [this] { answered(roomWordMark(core), {all[0], all[2], all[3]}); }, true},
        {"the user in the lobby of his top room",
         [this] {
             core.state.roomIndex = 0;
             onWhereaboutsChanged(core);
         },
         true},
        {"the user back at the room list", [this] { core.setStatus(COMM_STATUS_LISTS); }, true},
        {"the user logged out", [this] { EXPECT_EQ(disconnectFromServer(core), 0); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        peer = FakePeerKernel{};
        core.state.reset();
        core.state.userId = "alice";
        server.connected = true;
        clearPendingConnects(core);
        inRoom(1, 4, all);
        core.watches = {};
        ASSERT_NO_FATAL_FAILURE(connects(2, "bob"));
        ASSERT_NO_FATAL_FAILURE(connects(3, "carol"));
        ASSERT_TRUE(peer.disconnects.empty());
        c.word();
        const std::vector<int> cut = peer.disconnects;
        EXPECT_EQ(std::count(cut.begin(), cut.end(), 2), c.bobCut ? 1 : 0);
        // Whatever comes next, each connection is ended once.
        ASSERT_NO_FATAL_FAILURE(peersChanged());
        timePasses(20000);
        EXPECT_EQ(peer.disconnects, cut);
    }
}

// Dave came in and his request reached the user before the server's push of his entry: nothing
// the server said before his connection cuts him. A list asked after it that lacks him does.
TEST_F(Membership, ANewcomerNotYetListedIsNotCutUntilAListAskedAfterHimLacksHim)
{
    inRoom(1, 4, {all[0], all[1], all[2]});
    const uint64_t askedBefore = roomWordMark(core);
    ASSERT_NO_FATAL_FAILURE(connects(4, "dave"));
    ASSERT_NO_FATAL_FAILURE(pushed({all[0], all[1]})); // carol left; dave's entry not yet pushed
    ASSERT_NO_FATAL_FAILURE(answered(askedBefore, {all[0], all[1]}));
    timePasses(20000);
    EXPECT_TRUE(peer.disconnects.empty()) << "the newcomer was cut";
    ASSERT_NO_FATAL_FAILURE(answered(roomWordMark(core), {all[0], all[1]}));
    EXPECT_EQ(peer.disconnects, std::vector<int>{4});
}

// The peer kernel knows the room at every change: each member with the local and public address
// the server gives for him and the relay it named for him; nobody once the user is out.
TEST_F(Membership, TheKernelIsToldTheRoomsMembersWithTheirAddresses)
{
    using Told = std::vector<std::array<std::string, 4>>;
    const Told entered = {{"alice", "203.0.113.7", "203.0.113.7", ""},
                          {"bob", "198.51.100.4", "198.51.100.4", ""},
                          {"carol", "198.51.100.5", "198.51.100.5", ""},
                          {"dave", "198.51.100.6", "198.51.100.6", ""}};
    ASSERT_EQ(enter(4), 1);
    EXPECT_EQ(peer.roomMembers(), entered);

    peer.busy[2] = "bob"; // bob's first request went unanswered: the relay the server names
    ASSERT_TRUE(handlePeerNotice(core, WM_COMMMNGR_REQUEST_TIMEOUT, 2));
    ASSERT_EQ(asksOf("bob", 5), 1u);
    Told relayed = entered;
    relayed[1][3] = "relay.example";
    EXPECT_EQ(peer.roomMembers(), relayed);

    server.push(0x51, 13, {"33", "relay2.example", "carol"}); // carol's side asked for a relay
    ASSERT_TRUE(handleServerNotice(core, kvo::server::WM_COMMMNGR_RELAY_CONNECT));
    relayed[2][3] = "relay2.example";
    EXPECT_EQ(peer.roomMembers(), relayed);

    ASSERT_NO_FATAL_FAILURE(pushed({all[0], all[1], all[3]}));
    EXPECT_EQ(peer.roomMembers(), (Told{relayed[0], relayed[1], relayed[3]}));

    server.reply(SRV_ENTER_ROOM, 1, 3, {"0"});
    ASSERT_EQ(createUserList(core), 1); // the hub's leave: back to the top room's lobby
    EXPECT_EQ(peer.roomMembers(), Told{});
    EXPECT_EQ(peer.roomMembersTold.back().size(), 0u);
}

// An ask that sends nothing (the status copy still shows bob's old connection) holds nobody:
// once the copy shows him gone, he is asked at once, not a step later.
TEST_F(Converging, AnAskThatSendsNothingDoesNotHoldTheStep)
{
    inRoom(1, 4, {all[0], all[1]});
    peer.connectSlot(0, "bob");
    core.state.peerStatus = peer.table; // the copy, before the kernel's table moved on
    peer.table.slot[0] = RemoteClientStatus{};
    connectToAll(core);
    ASSERT_EQ(asksOf("bob"), 0u);
    peersChanged();
    EXPECT_EQ(asksOf("bob"), 1u) << "the ask that sent nothing held the step";
}

// Thirty members who never answer, listed ahead of a real one, keep him unasked no longer than it
// takes the lines to go round: as many asks are under way at once as lines are left.
TEST_F(Converging, ThirtySilentMembersListedAheadDoNotKeepARealOneUnasked)
{
    std::vector<std::vector<std::string>> members = {all[0]};
    for (int i = 0; i < 30; ++i)
        members.push_back(member("silent" + std::to_string(i), "198.51.100." + std::to_string(100 + i),
                                 "198.51.100." + std::to_string(100 + i)));
    members.push_back(all[1]);
    inRoom(1, 4, members);
    peer.requestsWait = true; // nobody answers: each request holds its slot
    connectToAll(core);
    EXPECT_EQ(peer.connects.size(), static_cast<std::size_t>(MAX_REMOTE_CLIENTS)) << "one line per ask under way";
    const uint32_t entered = clock.ms;
    while (asksOf("bob") == 0 && clock.ms - entered < 120000)
        ASSERT_TRUE(queueTimerGoesOff()) << "nobody is asked any more";
    EXPECT_EQ(asksOf("bob"), 1u);
    EXPECT_LE(clock.ms - entered, 60000u) << "bob was asked only after the silent ones, again and again";
}

// Ten members, and the first request to each is lost: each is asked through the relay at his
// request's time-out, all at once, not one a step after another.
TEST_F(Converging, LostFirstRequestsToNineMembersAreAllAskedAgainAtTheirTimeOut)
{
    std::vector<std::vector<std::string>> members = {all[0]};
    for (int i = 0; i < 9; ++i)
        members.push_back(member("m" + std::to_string(i), "198.51.100." + std::to_string(10 + i),
                                 "198.51.100." + std::to_string(10 + i)));
    inRoom(1, 4, members);
    peer.requestsWait = true; // each request waits for its answer on a slot of its own
    connectToAll(core);
    ASSERT_EQ(peer.connects.size(), 9u);
    timePasses(15000);
    ASSERT_EQ(peer.connects.size(), 9u) << "asked again while his request waits";
    for (int i = 0; i < 9; ++i) {
        const std::string id = "m" + std::to_string(i);
        peer.busy[i] = id;
        peer.requesting.erase(id); // the kernel's time-out frees his slot, then tells
        ASSERT_TRUE(handlePeerNotice(core, WM_COMMMNGR_REQUEST_TIMEOUT, i));
    }
    ASSERT_EQ(peer.connects.size(), 18u);
    for (std::size_t i = 9; i < 18; ++i)
        EXPECT_EQ(peer.connects[i].mode, 5) << peer.connects[i];
}

// Bob's side refuses (7: his user's answer or his block): he is not asked again while both stay,
// but he is once the user comes into the room anew, and when the user asks for him by hand.
TEST_F(Converging, ARefusalIsNotAskedAgainInTheSameStay)
{
    inRoom(1, 4, {all[0], all[1]});
    connectToAll(core);
    ASSERT_EQ(asksOf("bob"), 1u);
    peer.busy[2] = "bob";
    ASSERT_TRUE(handlePeerNotice(core, WM_COMMMNGR_REQUEST_REJECTED, 2));
    timePasses(300000);
    EXPECT_EQ(asksOf("bob"), 1u) << "asked again in the same stay";
    EXPECT_FALSE(isPendingConnect(core, "bob"));

    connectToMember(core, "bob");
    EXPECT_EQ(asksOf("bob", 5), 1u) << "the user's Connect asks him";
    ASSERT_TRUE(handlePeerNotice(core, WM_COMMMNGR_REQUEST_REJECTED, 2));
    timePasses(300000);
    EXPECT_EQ(asksOf("bob"), 2u);

    // The user leaves and comes back.
    core.setStatus(COMM_STATUS_LISTS);
    clearPendingConnects(core);
    ASSERT_EQ(enter(4), 1);
    EXPECT_EQ(asksOf("bob"), 3u) << "not asked after the user came in anew";
}

// Bob leaves (the room's push lacks him) and comes back at once: he is a newcomer, whom his own
// side asks. Asked from here as well, the two requests would meet and each be answered "already
// connected".
TEST_F(Converging, AMemberWhoLeftAndCameBackIsLeftToAskHimself)
{
    inRoom(1, 4, {all[0], all[1]});
    connectToAll(core);
    ASSERT_EQ(asksOf("bob"), 1u);
    peer.connectSlot(2, "bob");
    peersChanged();
    ASSERT_NO_FATAL_FAILURE(pushed({all[0]}));
    ASSERT_EQ(peer.disconnects, std::vector<int>{2});
    ASSERT_NO_FATAL_FAILURE(pushed({all[0], all[1]}));
    peer.table.slot[2] = RemoteClientStatus{}; // his old connection is gone
    peersChanged();
    timePasses(intervalMs(kNewcomerGrace) - 1);
    EXPECT_EQ(asksOf("bob"), 1u) << "asked from here while he asks himself";
}

// Bob came in after the user; while the user answers requests himself, bob's request is his to
// answer, and this side does not ask bob on its own.
TEST_F(Converging, AMemberWhoCameInLaterIsNotAskedHereWhileTheUserAnswersRequests)
{
    inRoom(1, 4, {all[0]});
    connectToAll(core);
    for (const bool userAnswers : {false, true}) {
        SCOPED_TRACE(userAnswers ? "the user answers" : "auto-answer");
        clearPendingConnects(core);
        peer.connects.clear();
        core.state.autoAnswer = !userAnswers;
        ASSERT_NO_FATAL_FAILURE(pushed({all[0], all[1]}));
        timePasses(60000);
        if (userAnswers)
            EXPECT_EQ(asksOf("bob"), 0u) << "asked against the user's own answer to his request";
        else
            EXPECT_GE(asksOf("bob"), 1u) << "never asked once his grace passed";
    }
}

// An ask holds its member while the kernel's request to him waits for an answer, up to its hold:
// asked again sooner he would meet that request still under way.
TEST_F(Converging, NoMemberIsAskedAgainWhileAnAskToHimIsUnderWay)
{
    inRoom(1, 4, {all[0], all[1]});
    connectToAll(core);
    ASSERT_EQ(asksOf("bob"), 1u);
    peer.requesting["bob"] = 4; // his request waits for an answer on slot 4
    timePasses(intervalMs(kConnectAskHold) - 1);
    peersChanged();
    connectNextPending(core);
    EXPECT_EQ(asksOf("bob"), 1u) << "asked again while his first ask is under way";
    timePasses(1);
    EXPECT_EQ(asksOf("bob"), 2u) << "not asked again once the hold passed";
}

TEST_F(Rooms, ConnectCommandGoesThroughTheRelay)
{
    inRoom(1, 4, {member("alice", "203.0.113.7", "203.0.113.7"), member("bob", "198.51.100.4", "198.51.100.4")});
    server.reply(SRV_CONNECT, 13, 3, {"41", "relay.example", "bob"});
    connectToMember(core, "BOB");
    EXPECT_EQ(peer.connects, (std::vector<PeerConnect>{{5, "relay.example", 41, 1, "bob"}}));
}

TEST_F(Rooms, ChangeCaptainHandsOverToTheFirstOtherMember)
{
    inRoom(1, 4, {member("alice", "a", "a")});
    core.state.captain = 1;
    core.state.roomKind = "2";
    changeCaptain(core);
    EXPECT_TRUE(server.sent.empty()) << "alone in the room";

    inRoom(1, 4, {member("alice", "a", "a"), member("bob", "b", "b"), member("carol", "c", "c")});
    core.state.roomKind = "1";
    changeCaptain(core);
    EXPECT_TRUE(server.sent.empty()) << "a system public room keeps no captain";

    core.state.roomKind = "2";
    server.reply(SRV_HAND_OVER_OWNER, 1, 3);
    changeCaptain(core);
    EXPECT_EQ(server.fieldsSentWith(SRV_HAND_OVER_OWNER), (std::vector<std::vector<std::string>>{{"bob"}}));
    EXPECT_EQ(core.state.captain, 0);
    EXPECT_EQ(hub.posted, (std::vector<Posted>{{WM_HUB_CAPTAIN_CHANGED, 0}}));
    EXPECT_TRUE(prompter.asked().empty());
}

TEST_F(Rooms, AskedHandOverAndForceOutNeedAYes)
{
    inRoom(1, 4, {member("alice", "a", "a"), member("bob", "b", "b")});
    core.state.captain = 1;
    prompter.scriptMessageBox(IDNO);
    prompter.scriptMessageBox(IDNO);
    handOverOwnership(core, "bob", true);
    forceOut(core, "bob", true);
    EXPECT_TRUE(server.sent.empty());
    EXPECT_EQ(askedTexts(), (std::vector<std::string>{"Will you surrender your room ownership to (bob) ?",
                                                      "Do you want to force out (bob)?"}));
    prompter.scriptMessageBox(IDYES);
    forceOut(core, "bob", true);
    EXPECT_EQ(server.fieldsSentWith(SRV_FORCE_OUT), (std::vector<std::vector<std::string>>{{"bob", "1", "4"}}));
}

TEST_F(Rooms, BlockingTwiceBlocksThenUnblocksAndReconnects)
{
    inRoom(1, 4, {member("alice", "203.0.113.7", "203.0.113.7"), member("bob", "198.51.100.4", "198.51.100.4")});
    peer.connectSlot(5, "Bob");
    core.state.peerStatus = peer.table;
    blockConnectRequest(core, "bob");
    EXPECT_EQ(peer.blocked, std::vector<std::string>{"bob"});
    EXPECT_EQ(peer.disconnects, std::vector<int>{5});

    peer.table = RemoteClientStatusTable{};
    core.state.peerStatus = peer.table;
    blockConnectRequest(core, "bob");
    EXPECT_TRUE(peer.blocked.empty());
    EXPECT_FALSE(core.state.isBlocked("bob"));
    EXPECT_EQ(peer.connects, (std::vector<PeerConnect>{{1, "198.51.100.4", 0, 1, "bob"}}));
}

TEST_F(Rooms, DisconnectingAPeerCanBlockIt)
{
    peer.connectSlot(2, "bob");
    core.state.peerStatus = peer.table;
    disconnectPeer(core, 9, true);
    disconnectPeer(core, -1, true);
    EXPECT_TRUE(peer.disconnects.empty());
    disconnectPeer(core, 2, true);
    EXPECT_EQ(peer.disconnects, std::vector<int>{2});
    EXPECT_EQ(peer.blocked, std::vector<std::string>{"bob"});
}

TEST_F(Rooms, Invitations)
{
    inRoom(1, 4, {member("alice", "a", "a")});
    core.state.roomPassword = "pw";
    core.state.rooms[0].currentUsers = "10"; // room 4 is full
    inviteUser(core, "carol");
    EXPECT_TRUE(prompter.asked().empty()) << "a full room asks nothing";

    core.state.rooms[0].currentUsers = "9";
    prompter.scriptMessageBox(IDYES);
    server.reply(SRV_INVITE, 1, 4);
    inviteUser(core, "carol");
    EXPECT_EQ(server.fieldsSentWith(SRV_INVITE), (std::vector<std::vector<std::string>>{{"carol", "1", "4", "pw"}}));
    EXPECT_EQ(askedTexts(), (std::vector<std::string>{"Will you invite (carol) to your room?",
                                                      "Sorry, I am now some busy. Please invite me later."}));
    inviteUser(core, "alice");
    EXPECT_EQ(server.sentWith(SRV_INVITE).size(), 1u) << "a member is not invited";
}

TEST_F(Rooms, AddingFriends)
{
    server.reply(SRV_ADD_FRIEND, 1, 3);
    server.reply(SRV_ONLINE_FRIENDS, 1, 3, {"1", "bob"});
    dialogs.friendEntry = FriendEntry{"  bob  ", "school"};
    addFriend(core, "");
    ASSERT_EQ(core.state.friends.size(), 1u);
    EXPECT_EQ(core.state.friends[0].userId, "bob");
    EXPECT_EQ(core.state.loginAlarms, std::vector<std::string>{"bob"});

    const std::pair<const char*, const char*> refusals[] = {
        {"BOB", "Already registered in your friend list."},
        {"ALICE", "You cannot register yourself to your friend list."},
    };
    for (const auto& [id, message] : refusals) {
        forgetAsked();
        dialogs.friendEntry = FriendEntry{id, ""};
        addFriend(core, "");
        EXPECT_EQ(askedTexts(), std::vector<std::string>{message});
    }
    while (core.state.friends.size() < 20)
        core.state.friends.push_back({"f" + std::to_string(core.state.friends.size()), ""});
    forgetAsked();
    dialogs.friendEntry = FriendEntry{"twentyfirst", ""};
    addFriend(core, "");
    EXPECT_EQ(askedTexts(), std::vector<std::string>{"Friend registration is limited up to maximum 20.."});
    EXPECT_EQ(server.sentWith(SRV_ADD_FRIEND).size(), 1u);
}

TEST_F(Rooms, DeletingAFriendNeedsMoreThanNo)
{
    core.state.friends = {{"bob", ""}, {"carol", ""}};
    server.reply(SRV_DELETE_FRIEND, 1, 3);
    prompter.scriptMessageBox(IDNO);
    deleteFriend(core, "bob");
    EXPECT_TRUE(server.sent.empty());
    deleteFriend(core, "bob");
    EXPECT_EQ(server.fieldsSentWith(SRV_DELETE_FRIEND), (std::vector<std::vector<std::string>>{{"bob"}}));
    ASSERT_EQ(core.state.friends.size(), 1u);
    EXPECT_EQ(core.state.friends[0].userId, "carol");
    deleteFriend(core, "nobody");
    EXPECT_EQ(server.sent.size(), 1u);
}

TEST_F(Rooms, RoomDeletion)
{
    core.state.roomIndex = 4;
    server.reply(SRV_UPDATE_ROOM, 1, 4);
    EXPECT_EQ(deleteRoom(core), 0);
    EXPECT_EQ(askedTexts(), std::vector<std::string>{"Failed to delete."});
    EXPECT_EQ(server.fieldsSentWith(SRV_UPDATE_ROOM).at(0),
              (std::vector<std::string>{"D", "1", "4", "Room 4", "10", "bob", "****", "2"}));
    server.reply(SRV_UPDATE_ROOM, 1, 3);
    EXPECT_EQ(deleteRoom(core), 1);
}

TEST_F(Rooms, TopRoomAndRoomCommands)
{
    EXPECT_EQ(enterTopRoomCommand(core, 2), 0);
    EXPECT_EQ(askedTexts(), std::vector<std::string>{"Sorry, You have no authority to enter this top room."});
    EXPECT_TRUE(hub.posted.empty());
    EXPECT_EQ(enterTopRoomCommand(core, 3), 1);
    EXPECT_EQ(core.state.topRoomAccess, "Y");
    EXPECT_EQ(enterRoomCommand(core, 5), 1);
    EXPECT_EQ(enterRoomCommand(core, 55), 0);
    EXPECT_EQ(core.state.roomIndex, 5);
    EXPECT_EQ(hub.posted, (std::vector<Posted>{{WM_HUB_ENTER_TOP_ROOM, 0}, {WM_HUB_ENTER_ROOM, 0}}));
}

class RecordingPanels : public PanelHost {
public:
    bool create(PanelKind) override { return true; }
    void destroy(PanelKind) override {}
    void show(PanelKind, int) override {}
    bool isVisible(PanelKind) const override { return true; }
    void enable(PanelKind, bool) override {}
    void refill(PanelKind) override {}
    void redrawUserList() override {}
    void setTransparency(PanelKind kind, unsigned percent) override { calls.push_back({kind, int(percent)}); }
    void clearTransparency(PanelKind kind) override { calls.push_back({kind, -1}); }
    std::vector<std::pair<PanelKind, int>> calls;
};

TEST_F(Rooms, TransparencyBytesPerPanel)
{
    RecordingPanels panels;
    core.setPanelHost(&panels);
    for (PanelKind kind : {PanelKind::TopRoom, PanelKind::Room, PanelKind::User})
        core.markPanel(kind, true);
    core.state.panelTransparency = (50u << 8) | (100u << 16) | (0u << 24) | 0x7F;
    applyPanelTransparency(core);
    EXPECT_EQ(panels.calls, (std::vector<std::pair<PanelKind, int>>{{PanelKind::TopRoom, 50}, {PanelKind::Room, -1}}));
    core.setPanelHost(nullptr);
}

} // namespace
} // namespace kvo::comm::test
