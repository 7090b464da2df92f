// Out of a room no connection stands: whatever brought a connection up while the user is in no
// room, it ends when the status changes, when the kernel's table changes and on the rule's own
// timer; in a room each of these leaves the connections alone. Out of a room nothing of his asks
// anyone: the server's connect-back and relay pushes start no connection.
#include "comm_protocol.h"
#include "comm_test_support.h"
#include "kvo/peer_messages.h"
#include "kvo/server_protocol.h"
#include "notice_handlers.h"
#include "out_of_room.h"
#include "pending_connects.h"
#include "room_membership.h"
#include "room_operations.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>

namespace kvo::comm::test {
namespace {

namespace srv = kvo::server;

class OutOfRoom : public CommFixture {
protected:
    OutOfRoom()
    {
        server.connected = true;
        inRoom(1, 4, {member("alice", "203.0.113.7", "203.0.113.7"), member("bob", "198.51.100.4", "198.51.100.4"),
                      member("carol", "198.51.100.5", "198.51.100.5")});
        core.state.userId = "alice";
        core.state.localAddress = core.state.publicAddress = "203.0.113.7";
    }
};

struct LookCase {
    const char* name;
    std::function<void(CommCore&)> look;
};

const LookCase kLooks[] = {
    {"the status changes", [](CommCore& core) { core.setStatus(core.state.status); }},
    {"the kernel's table changes", [](CommCore& core) { handlePeerNotice(core, WM_COMMMNGR_PEERS_CHANGED, 0); }},
    {"the rule's timer goes off", [](CommCore& core) { onOutOfRoomTimer(core); }},
};

void PrintTo(const LookCase& c, std::ostream* out) { *out << c.name; }

class OutOfRoomLooks : public OutOfRoom, public ::testing::WithParamInterface<LookCase> {};

TEST_P(OutOfRoomLooks, EndEveryConnectionOnlyWhileTheUserIsInNoRoom)
{
    // A member's request the kernel answered by itself while the user stood in the lists.
    peer.connectSlot(2, "bob");
    peer.connectSlot(6, "carol");
    core.state.status = COMM_STATUS_LISTS;
    GetParam().look(core);
    EXPECT_EQ(peer.disconnects, (std::vector<int>{2, 6})) << GetParam().name;

    peer.disconnects.clear();
    core.state.status = COMM_STATUS_IN_ROOM;
    GetParam().look(core);
    EXPECT_TRUE(peer.disconnects.empty()) << GetParam().name << ": a member of his room was cut off";
}

INSTANTIATE_TEST_SUITE_P(Rule, OutOfRoomLooks, ::testing::ValuesIn(kLooks),
                         [](const ::testing::TestParamInfo<LookCase>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });

TEST_F(OutOfRoom, TheRulesTimerIsArmedToRepeat)
{
    startOutOfRoomLooks(core);
    ASSERT_EQ(timer.armed.count(OUT_OF_ROOM_TIMER), 1u);
    EXPECT_EQ(timer.armed[OUT_OF_ROOM_TIMER], intervalMs(kOutOfRoomLook));
}

// The room lists are the leave: once they stand, a connection that stood through it ends, and a
// changed member list asks nobody.
TEST_F(OutOfRoom, TheRoomListsEndWhatStoodThroughTheLeaveAndAskNobody)
{
    peer.connectSlot(3, "bob");
    ASSERT_EQ(createRoomPanel(core), 1);
    EXPECT_EQ(core.state.status, COMM_STATUS_LISTS);
    EXPECT_EQ(peer.disconnects, std::vector<int>{3});
    peer.table = {};
    onRoomListReplaced(core, RoomWord{true, roomWordMark(core)});
    onConnectQueueTimer(core);
    EXPECT_TRUE(peer.connects.empty());
    EXPECT_FALSE(isPendingConnect(core, "carol"));
}

TEST_F(OutOfRoom, TheServersConnectBackAndRelayPushesConnectNobody)
{
    withEventLoop();
    server.reply(SRV_ADDRESS_INFO, 1, 3, {"198.51.100.4", "198.51.100.4", "0", "0"});
    core.state.status = COMM_STATUS_LISTS;
    server.push(0x51, 10, {"bob"});
    ASSERT_TRUE(handleServerNotice(core, srv::WM_COMMMNGR_CONNECT_BACK_REQUEST));
    server.push(0x51, 13, {"31", "relay.example", "bob"});
    ASSERT_TRUE(handleServerNotice(core, srv::WM_COMMMNGR_RELAY_CONNECT));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(peer.connects.empty());
    EXPECT_TRUE(server.pushes.empty()) << "each notice takes its frame, obeyed or not";
}

// Asked in the room, the asker's address comes after the user left: nobody is connected to.
TEST_F(OutOfRoom, AConnectBackWhoseAddressComesAfterTheLeaveConnectsNobody)
{
    withEventLoop();
    server.reply(SRV_ADDRESS_INFO, 1, 3, {"198.51.100.4", "198.51.100.4", "0", "0"});
    server.push(0x51, 10, {"bob"});
    ASSERT_TRUE(handleServerNotice(core, srv::WM_COMMMNGR_CONNECT_BACK_REQUEST));
    core.state.status = COMM_STATUS_LISTS;
    ASSERT_TRUE(settle());
    EXPECT_EQ(server.sentWith(SRV_ADDRESS_INFO).size(), 1u);
    EXPECT_TRUE(peer.connects.empty());
}

} // namespace
} // namespace kvo::comm::test
