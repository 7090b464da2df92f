// What the lists' menus offer over the community state, and the friend panel's button levels.
#include "panels/list_menus.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kvo::comm {
namespace {

// Marks one peer slot as connected under the given id. strncpy copies at most sizeof userId - 1
// characters. Peer flags 16 and 17 take the rejectsMessages and away arguments; the tests read
// flag 16 as refusing messages, because sendMessage goes grey when it is set.
void connectPeer(CommState& s, int slot, const char* id, bool rejectsMessages = false, bool away = false)
{
    RemoteClientStatus& peer = s.peerStatus.slot[slot];
    peer.connected = 1;
    std::strncpy(peer.userId, id, sizeof peer.userId - 1);
    peer.flags[kvoStatusPeerFlag(16)] = rejectsMessages;
    peer.flags[kvoStatusPeerFlag(17)] = away;
}

// The current user count defaults to "1", so a room built here is occupied unless a case says
// otherwise.
RoomRecord room(int index, const char* kind, const char* captain, const char* creator, const char* current = "1")
{
    RoomRecord r;
    r.kind = kind;
    r.name = "room";
    r.maxUsers = "10";
    r.currentUsers = current;
    r.captain = captain;
    r.index = index;
    r.creator = creator;
    return r;
}

// A user "me" in room 7, created by "maker", with "bob" beside him.
CommState roomState()
{
    // The tables below treat status 2 as being in a room and status 1 as being outside one. Room 7
    // is both the only listed room and the current room, with "me" as its captain and "maker" as
    // its creator.
    CommState s;
    s.userId = "me";
    s.status = 2;
    s.topRoomIndex = 1;
    s.roomIndex = 7;
    s.roomKind = "2";
    s.rooms = {room(7, "2", "me", "maker")};
    s.currentRoom.room = s.rooms[0];
    return s;
}

TEST(UserMenu, EnablingTable)
{
    // A case overrides only status, captain, super-user flag, selection and room kind on
    // roomState; the last eight fields are the expected menu items. For example, "own row in other
    // letters" selects "ME" while the user is "me" and still gets the own-row answers, so ids
    // compare without regard to case. "Captain in a system public room" (kind "1") keeps Force Out
    // but loses Hand Over.
    struct Case {
        const char* what;
        int status = 2;
        int captain = 0;
        int superUser = 0;
        bool rowSelected = true;
        const char* selected = "bob";
        bool connected = false;
        bool blocked = false;
        const char* roomKind = "2";
        // Expected.
        bool connect, connectAll, reject, away, forceOut, handOver, sendMail, sendMessage;
    } cases[] = {
        {"no row in a room", 2, 0, 0, false, "", false, false, "2", false, true, false, true, false, false, false, false},
        {"no row outside a room", 1, 0, 0, false, "", false, false, "2", false, false, false, true, false, false, false, false},
        {"a row outside a room", 1, 1, 1, true, "bob", false, false, "2", false, false, false, true, false, false, true, true},
        {"another user", 2, 0, 0, true, "bob", false, false, "2", true, true, true, false, false, false, true, true},
        {"own row", 2, 0, 0, true, "me", false, false, "2", false, true, false, true, false, false, false, false},
        {"own row in other letters", 2, 1, 1, true, "ME", false, false, "2", false, true, false, true, false, false, false, false},
        {"captain on another", 2, 1, 0, true, "bob", false, false, "2", true, true, true, false, true, true, true, true},
        {"captain on his own row", 2, 1, 0, true, "me", false, false, "2", false, true, false, true, false, false, false, false},
        {"super user, not captain", 2, 0, 1, true, "bob", false, false, "2", true, true, true, false, true, false, true, true},
        {"captain in a system public room", 2, 1, 0, true, "bob", false, false, "1", true, true, true, false, true, false, true, true},
        {"connected user", 2, 0, 0, true, "bob", true, false, "2", false, true, true, false, false, false, true, true},
        {"blocked user", 2, 0, 0, true, "bob", false, true, "2", false, true, true, false, false, false, true, true},
    };
    for (const Case& c : cases) {
        CommState s = roomState();
        s.status = c.status;
        s.captain = c.captain;
        s.superUser = c.superUser;
        s.roomKind = c.roomKind;
        // A connected or blocked "bob" disables Connect in both cases. Being blocked also turns
        // the Reject item into its Accept form, which rejectReadsAccept reports.
        if (c.connected)
            connectPeer(s, 0, "bob");
        if (c.blocked)
            s.blocked = {"bob"};
        // rowSelected false together with an empty id stands for a list with no row chosen.
        const UserMenuState m = userMenuState(s, c.rowSelected, c.selected);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(m.connect, c.connect);
        EXPECT_EQ(m.connectAll, c.connectAll);
        EXPECT_EQ(m.reject, c.reject);
        EXPECT_EQ(m.away, c.away);
        EXPECT_EQ(m.forceOut, c.forceOut);
        EXPECT_EQ(m.handOver, c.handOver);
        EXPECT_EQ(m.sendMail, c.sendMail);
        EXPECT_EQ(m.sendMessage, c.sendMessage);
        // User Info follows the selection alone, whatever the other fields are.
        EXPECT_EQ(m.userInfo, c.rowSelected);
        EXPECT_EQ(m.rejectReadsAccept, c.blocked);
    }
}

TEST(UserMenu, ConnectionCountRejectsAwayAndHiddenRoom)
{
    CommState s = roomState();
    // Fills slots 0 to 8 with peer0 to peer8, so nine connections are open.
    for (int slot = 0; slot < 9; ++slot)
        connectPeer(s, slot, ("peer" + std::to_string(slot)).c_str());
    // Nine open connections against a limit of nine disables Connect for an unconnected "carol".
    // Raising the limit to ten below enables it again, so Connect is allowed only while the open
    // count is below maxConnections.
    s.maxConnections = 9;
    // Every slot taken: Connect is grey on every row, Connect to All is not.
    EXPECT_FALSE(userMenuState(s, true, "carol").connect);
    EXPECT_TRUE(userMenuState(s, true, "carol").connectAll);
    s.maxConnections = 10;
    EXPECT_TRUE(userMenuState(s, true, "carol").connect);

    CommState r = roomState();
    // bob sits in slot 2 with the refuse-messages flag set, so messages are refused but mail is
    // still offered.
    connectPeer(r, 2, "bob", true);
    EXPECT_FALSE(userMenuState(r, true, "bob").sendMessage) << "bob refuses messages";
    EXPECT_TRUE(userMenuState(r, true, "bob").sendMail);
    // The Away item's check mark comes from the user's own awayFlag, not from the selected row.
    r.awayFlag = 1;
    EXPECT_TRUE(userMenuState(r, true, "me").awayChecked);

    // Only the room's creator may hide it, and only while he is in it.
    EXPECT_FALSE(userMenuState(r, true, "bob").hideRoom);
    // hideRoom needs three things together: the user id equals the room's creator, status 2, and
    // the current room index found among the listed rooms. Each of the next three steps removes
    // one of them.
    r.userId = "maker";
    EXPECT_TRUE(userMenuState(r, true, "bob").hideRoom);
    r.status = 1;
    EXPECT_FALSE(userMenuState(r, true, "bob").hideRoom);
    r.status = 2;
    r.rooms.clear();
    EXPECT_FALSE(userMenuState(r, true, "bob").hideRoom) << "the current room is not listed";
}

TEST(RoomMenu, EnablingAndTheInformationItem)
{
    // info is expected to follow enter. The cases show the rules. Remove needs the user to be the
    // creator, compared without regard to case. infoUpdates needs an empty room ("0" users) whose
    // captain or creator is the user. The captain " me " with spaces still counts as "me", so the
    // comparison trims surrounding blanks.
    struct Case {
        const char* what;
        bool rowSelected;
        RoomRecord room;
        bool enter, remove, infoUpdates;
    } cases[] = {
        {"no row", false, room(7, "2", "me", "me", "0"), false, false, false},
        {"an empty room of one's own", true, room(7, "2", " me ", "other", "0"), true, false, true},
        {"one's own room with a user", true, room(7, "2", "me", "me", "1"), true, true, false},
        {"created by the user, captain another", true, room(7, "2", "bob", "me", "0"), true, true, true},
        {"creator in other letters may delete", true, room(7, "2", "bob", "ME", "3"), true, true, false},
        {"captain who did not create it", true, room(7, "2", "me", "bob", "2"), true, false, false},
        {"another's room", true, room(7, "0", "bob", "bob", "0"), true, false, false},
    };
    for (const Case& c : cases) {
        CommState s = roomState();
        s.rooms = {c.room};
        const RoomMenuState m = roomMenuState(s, c.rowSelected);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(m.enter, c.enter);
        EXPECT_EQ(m.info, c.enter);
        EXPECT_EQ(m.remove, c.remove);
        EXPECT_EQ(m.infoUpdates, c.infoUpdates);
    }
    CommState s = roomState();
    // With roomIndex 99 no listed room matches, so Enter is greyed even though a row is selected.
    s.roomIndex = 99;
    EXPECT_FALSE(roomMenuState(s, true).enter) << "the current room index names no listed room";
    // The top-room menu depends only on whether a row is selected.
    EXPECT_TRUE(topRoomMenuState(true).enter);
    EXPECT_FALSE(topRoomMenuState(false).enter);
}

TEST(FriendMenu, InviteOnlyOnlineFriendsOutsideTheRoomAndButtonLevels)
{
    struct Case {
        const char* what;
        int status;
        bool online;
        bool inRoom;
        bool rowSelected;
        int level;
        bool invite, sendMessage;
    } cases[] = {
        {"online friend outside the room", 2, true, false, true, 2, true, true},
        {"online friend already in the room", 2, true, true, true, 1, false, true},
        {"offline friend", 2, false, false, true, 1, false, false},
        {"not in a room", 1, true, false, true, 1, false, true},
        {"nothing selected", 2, true, false, false, 0, false, false},
    };
    for (const Case& c : cases) {
        CommState s = roomState();
        s.status = c.status;
        // "PAL" in the login alarms marks the friend "pal" as online, so the online check ignores
        // case.
        s.loginAlarms = {c.online ? "PAL" : "other"};
        if (c.inRoom) {
            RoomUserRecord member;
            // Field 2 of a room user record is the member's id, so this puts "pal" in the current
            // room.
            member.field[2] = "pal";
            s.roomUsers = {member};
        }
        SCOPED_TRACE(c.what);
        // The expected levels show the rule. Level 2 is given only for an online friend outside
        // the room while the user is in one (status 2). Any other selected row gets 1, and no
        // selection gets 0. Invite follows the same rule as level 2; Send Message needs a
        // selected, online friend.
        EXPECT_EQ(friendButtonLevel(s, c.rowSelected, "pal"), c.level);
        const FriendMenuState m = friendMenuState(s, c.rowSelected, "pal");
        EXPECT_EQ(m.invite, c.invite);
        EXPECT_EQ(m.sendMessage, c.sendMessage);
        // Remove and Send Mail need only a selected row.
        EXPECT_EQ(m.remove, c.rowSelected);
        EXPECT_EQ(m.sendMail, c.rowSelected);
    }
}

} // namespace
} // namespace kvo::comm
