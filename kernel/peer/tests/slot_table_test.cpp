/*
 * Tests drive the peer slot table through its public calls, with hooks that record each reset,
 * connection and flag announcement, and a poster that records every posted window message. The
 * fixture gives each slot a non-zero window and the manager windows fixed handles. `connect` then
 * claims a slot as requested and moves it to connected. Each test reads the result back through
 * slot() and side(), the status and alias tables the table copies out, and the recorded hooks and
 * posts.
 */
#include "recording_poster.h"
#include "slots/slot_table.h"

#include "kvo/peer_messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

using namespace kvo::peer;
using kvo::peer::testing::Posted;
using kvo::peer::testing::RecordingPoster;

namespace {

// Keeps each callback's arguments in call order so tests can compare whole sequences; a reset
// keeps only the user id the slot held before it was cleared.
struct RecordingHooks : SlotTableHooks {
    std::vector<std::pair<int, std::string>> resets; // slot and the user id it held
    std::vector<int> connected;
    std::vector<std::pair<int, FlagBytes>> flags;
    void slotReset(int slot, const PeerSlot& before) override { resets.emplace_back(slot, before.userId); }
    void slotConnected(int slot) override { connected.push_back(slot); }
    void sendFlags(int slot, const FlagBytes& bytes) override { flags.emplace_back(slot, bytes); }
};

// Distinct handles, so each recorded post can be matched to the manager window it went to.
constexpr KvoHWnd COMM = 0xC0, LOCVIDEO = 0x1C, TEXT = 0x7E, ACSRY = 0xAC;

class SlotTableTest : public ::testing::Test {
protected:
    SlotTableTest()
    {
        windows.comm = COMM;
        windows.locVideo = LOCVIDEO;
        windows.text = TEXT;
        windows.acsry = ACSRY;
        // Every slot gets window 0x100 plus its index, so claims that need a window succeed unless
        // a test zeroes one, as the exclusive-claim test does for slot 1.
        for (int i = 0; i < SLOT_COUNT; ++i)
            table.updateSide(i, [&](SlotSideRecord& side) { side.slotWindow = 0x100 + static_cast<KvoHWnd>(i); });
    }

    // A connected peer in a slot, as the handshake leaves it.
    int connect(const char* userId, const char* address, const char* alias = "peer")
    {
        SlotClaim claim;
        claim.state = SLOT_REQUESTED;
        claim.userId = userId;
        claim.address = address;
        claim.alias = alias;
        // The claim returns a slot index, or a negative TAKE_ code when it is refused.
        const int slot = table.TakeSlot(claim);
        EXPECT_GE(slot, 0);
        // Moving an in-use slot to connected fires the slotConnected hook, which the SetSlotState
        // test checks.
        table.SetSlotState(slot, SLOT_CONNECTED);
        return slot;
    }

    RecordingHooks hooks;
    RecordingPoster poster;
    ManagerWindows windows;
    // Declared after hooks, poster and windows: members are built in declaration order, so the
    // table is only given references to objects that already exist.
    SlotTable table{hooks, poster, windows};
};

} // namespace

TEST_F(SlotTableTest, ResetClearsThePeerButKeepsTheUsersOwnFlags)
{
    const int slot = connect("ann", "10.0.0.2");
    table.update(slot, [](PeerSlot& s) {
        s.sendFlag.fill(0);
        s.peerFlag.fill(0);
        // Sets to 1 both the flags a reset keeps (send 10, 11 and 14, peer 14) and those it clears
        // (send 12, peer 10 and 15), so the checks below tell the two groups apart.
        s.sendFlag[10] = s.sendFlag[11] = s.sendFlag[14] = s.peerFlag[14] = 1;
        s.sendFlag[12] = s.peerFlag[10] = s.peerFlag[15] = 1;
        s.trafficLevel = 1;
        s.heartbeatMisses = 7;
    });
    table.ResetSlot(slot);
    const PeerSlot s = table.slot(slot);
    EXPECT_EQ(s.inUse, 0);
    EXPECT_EQ(s.state, SLOT_FREE);
    EXPECT_EQ(s.connectMode, -1);
    // The reset values differ from the ones set above: traffic level goes from 1 back to 5 and
    // heartbeat misses from 7 back to 0.
    EXPECT_EQ(s.trafficLevel, 5);
    EXPECT_EQ(s.heartbeatMisses, 0);
    EXPECT_STREQ(s.userId, "");
    for (std::size_t k = 0; k < 10; ++k) {
        // Media may flow to a new peer before its first command 71 arrives.
        EXPECT_EQ(s.sendFlag[k], 1) << k;
        EXPECT_EQ(s.peerFlag[k], 1) << k;
    }
    EXPECT_EQ(s.sendFlag[10], 1);
    EXPECT_EQ(s.sendFlag[11], 1);
    EXPECT_EQ(s.sendFlag[14], 1);
    EXPECT_EQ(s.peerFlag[14], 1);
    EXPECT_EQ(s.sendFlag[12], 0);
    EXPECT_EQ(s.peerFlag[10], 0);
    EXPECT_EQ(s.peerFlag[15], 0);
    // The reset hook fires exactly once and gets the user id from before the clear.
    ASSERT_EQ(hooks.resets.size(), 1u);
    EXPECT_EQ(hooks.resets[0], (std::pair<int, std::string>{slot, "ann"}));
}

TEST_F(SlotTableTest, AFreedSlotShowsZerosButItsLastUserIdStaysReadable)
{
    const int slot = connect("bob", "10.0.0.3", "Bobby");
    RemoteClientStatusTable status;
    PeerAliasTable aliases;
    table.GetCurRmtClntCnctStatus(&status);
    EXPECT_EQ(status.slot[slot].connected, 1);
    EXPECT_STREQ(status.slot[slot].alias, "Bobby");
    table.GetRemoteClientAlias(&aliases);
    EXPECT_EQ(aliases.entry[slot].valid, 1);

    table.ResetSlot(slot);
    table.GetCurRmtClntCnctStatus(&status);
    table.GetRemoteClientAlias(&aliases);
    const RemoteClientStatus zero{};
    // memcmp compares every byte of the record against a value-initialised one, so no stale alias
    // or id survives in it.
    EXPECT_EQ(std::memcmp(&status.slot[slot], &zero, sizeof zero), 0);
    const AliasEntry zeroEntry{};
    EXPECT_EQ(std::memcmp(&aliases.entry[slot], &zeroEntry, sizeof zeroEntry), 0);
    // The side record is not cleared by ResetSlot, so the departed peer's id can still be read
    // there.
    EXPECT_STREQ(table.side(slot).lastUserId, "bob");
    // Taking the slot again resets it once more, which forgets the dead client.
    connect("carl", "10.0.0.4");
    EXPECT_STREQ(table.side(slot).lastUserId, "");
}

TEST_F(SlotTableTest, StatusRecordsFollowTheSharedLayout)
{
    // A 140-character alias is longer than the 128-byte field it is copied into.
    const int slot = connect("dora", "10.0.0.5", std::string(140, 'd').c_str());
    table.update(slot, [](PeerSlot& s) {
        // Distinct values per flag (send 100+k, peer 200+k) reveal where each flag lands in the
        // 40-entry status array.
        for (std::size_t k = 0; k < CONTROL_FLAG_COUNT; ++k) {
            s.sendFlag[k] = static_cast<int32_t>(100 + k);
            s.peerFlag[k] = static_cast<int32_t>(200 + k);
        }
    });
    RemoteClientStatusTable status;
    table.GetCurRmtClntCnctStatus(&status);
    const RemoteClientStatus& s = status.slot[slot];
    EXPECT_EQ(std::string(s.alias), std::string(127, 'd')); // zero-terminated in its 128 bytes
    EXPECT_STREQ(s.userId, "dora");
    EXPECT_STREQ(s.ipAddress, "10.0.0.5");
    // Send 0 to 9, then peer 0 to 9, then send 10 and 11, then peer 10 and 11, then send and peer
    // alternating for 12 to 19. For example, index 24 holds send 12 (112) and index 25 holds peer
    // 12 (212).
    const int32_t expect[40] = {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 200, 201, 202, 203,
                                204, 205, 206, 207, 208, 209, 110, 111, 210, 211, 112, 212, 113, 213,
                                114, 214, 115, 215, 116, 216, 117, 217, 118, 218, 119, 219};
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(s.flags[i], expect[i]) << i;
}

TEST_F(SlotTableTest, TakingASlotIsExclusive)
{
    // 320 claims in all compete for far fewer slots, so most claims must be refused.
    constexpr int threads = 8, perThread = 40;
    std::vector<std::thread> workers;
    std::vector<std::vector<int>> taken(threads);
    std::atomic<bool> go{false};
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            // Every worker spins until go is set, so all the claims start together and contend for
            // the same free slots.
            while (!go)
                std::this_thread::yield();
            for (int i = 0; i < perThread; ++i) {
                const std::string id = "user" + std::to_string(t * perThread + i);
                SlotClaim claim;
                claim.state = SLOT_REQUESTED;
                claim.userId = id;
                claim.address = "10.1.1.1";
                const int slot = table.TakeSlot(claim);
                if (slot >= 0)
                    taken[static_cast<std::size_t>(t)].push_back(slot);
            }
        });
    go = true;
    for (auto& w : workers)
        w.join();
    std::vector<int> all;
    for (auto& v : taken)
        all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end());
    // The sorted union holds each of 0 to 8 exactly once: nine claims won, and no slot went to two
    // claims.
    EXPECT_EQ(all, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(SlotTableTest, TakeRefusesAUserIdAlreadyPresentAndHonoursWindowsAndLimit)
{
    connect("Erin", "10.0.0.6");
    SlotClaim again;
    again.state = SLOT_REQUESTED;
    again.userId = "ERIN";
    again.refuseIfUserPresent = true;
    // The present id differs only in case and still blocks the claim, so user ids are compared
    // without regard to case.
    EXPECT_EQ(table.TakeSlot(again), TAKE_USER_PRESENT);

    // Own requests need the slot's window.
    table.updateSide(1, [](SlotSideRecord& side) { side.slotWindow = 0; });
    SlotClaim own;
    own.userId = "fay";
    own.requireWindow = true;
    own.recordBusyUserId = true;
    const int slot = table.TakeSlot(own);
    // Slot 0 holds the first peer and slot 1 has no window, so the claim that requires a window
    // lands on 2.
    EXPECT_EQ(slot, 2);
    // recordBusyUserId copies the claimant's id into the side record.
    EXPECT_STREQ(table.side(slot).busyUserId, "fay");
}

TEST_F(SlotTableTest, LoweredLimitKeepsPeersAboveIt)
{
    // Six peers fill slots 0 to 5; the resets below leave only 1 and 5 in use.
    for (int i = 0; i < 6; ++i)
        connect(("p" + std::to_string(i)).c_str(), "10.0.0.7");
    for (int i = 0; i < 5; ++i)
        if (i != 1)
            table.ResetSlot(i);
    // Each call returns the value passed, yet slotLimit() afterwards reads 2: the 0 and 10 calls
    // leave the limit where the first call set it.
    EXPECT_EQ(table.SetMaxCnctUsers(2), 2);
    EXPECT_EQ(table.SetMaxCnctUsers(0), 0);
    EXPECT_EQ(table.SetMaxCnctUsers(10), 10);
    EXPECT_EQ(table.slotLimit(), 2);
    // Slot 5, above the lowered limit, keeps its peer.
    EXPECT_EQ(table.slot(5).inUse, 1);
    // The new peer gets slot 0, the lowest free slot under the limit, and slots 0 and 1 now fill
    // it.
    EXPECT_EQ(connect("new", "10.0.0.8"), 0);
    SlotClaim more;
    more.userId = "more";
    // Slots 2 to 4 are free but lie at or above the limit of 2, so the claim is refused.
    EXPECT_EQ(table.TakeSlot(more), TAKE_NO_FREE_SLOT);
}

TEST_F(SlotTableTest, SetSlotStateAppliesOnlyToSlotsInUse)
{
    // Slot 3 is free, so the state change is refused with 0 and no connected hook fires.
    EXPECT_EQ(table.SetSlotState(3, SLOT_CONNECTED), 0);
    EXPECT_TRUE(hooks.connected.empty());
    const int slot = connect("gus", "10.0.0.9");
    EXPECT_EQ(hooks.connected, std::vector<int>{slot});
    EXPECT_EQ(table.SetSlotState(9, SLOT_CONNECTED), 0);
}

TEST_F(SlotTableTest, DataTransStatusCopiesFlagsAndAnnouncesThemUnlessPaused)
{
    const int a = connect("hal", "10.0.0.10");
    RemoteClientStatusTable in{};
    for (int i = 0; i < SLOT_COUNT; ++i)
        for (int k = 0; k < KVO_PEER_FLAG_COUNT; ++k)
            in.slot[i].flags[kvoStatusSendFlag(k)] = (k % 3 == 1) ? 1 : 0;
    in.slot[a].connected = 1;
    // The record's id differs from the peer's only in case and still counts as his own record.
    std::strcpy(in.slot[a].userId, "HAL");

    // During a pause nothing changes, not even flags 12 to 14.
    table.StartPause();
    hooks.flags.clear();
    table.SetDataTransStatus(&in);
    EXPECT_TRUE(hooks.flags.empty());
    // Slot 5 is free; its flag 13 would read 1 had the pause let flags 12 to 14 through.
    EXPECT_EQ(table.slot(5).sendFlag[13], 0);
    table.EndPause();
    hooks.flags.clear();

    table.SetDataTransStatus(&in);
    // A free slot takes only flags 12 to 14.
    EXPECT_EQ(table.slot(5).sendFlag[13], 1);
    EXPECT_EQ(table.slot(5).sendFlag[0], 1); // still its value after reset
    // The input sets flag 16 to 1, but a free slot ignores it, so it keeps its reset 0.
    EXPECT_EQ(table.slot(5).sendFlag[16], 0);
    ASSERT_EQ(hooks.flags.size(), 1u);
    EXPECT_EQ(hooks.flags[0].first, a);
    for (std::size_t k = 0; k < CONTROL_FLAG_COUNT; ++k)
        EXPECT_EQ(hooks.flags[0].second[k], k % 3 == 1 ? 1 : 0) << k;
}

// The caller's table is a copy of the kernel's from its last look. A peer connected since then,
// or another peer now in the slot, has no record of his own in it: his flags stay as they are
// and he is told nothing, where taking the empty or earlier record would turn every medium off
// for him (file receiving for good).
TEST_F(SlotTableTest, DataTransStatusLeavesAPeerTheCallersTableDoesNotShowYet)
{
    const int a = connect("hal", "10.0.0.10");
    struct Case {
        const char* what;
        int connected;
        const char* userId;
        bool applied;
    } cases[] = {
        {"no record yet: the connection came up after the caller's last look", 0, "", false},
        {"the record of the slot's earlier peer", 1, "ivy", false},
        {"his own record", 1, "Hal", true},
    };
    for (const Case& c : cases) {
        table.ResetSlot(a);
        // The reset frees the slot, so connecting the same id again lands in the same slot.
        ASSERT_EQ(connect("hal", "10.0.0.10"), a);
        RemoteClientStatusTable in{};
        in.slot[a].connected = c.connected;
        std::strcpy(in.slot[a].userId, c.userId);
        // Only the text-send flag is 1 in the record; every other flag, file receive among them,
        // is 0.
        in.slot[a].flags[kvoStatusSendFlag(FLAG_TEXT_SEND)] = 1;
        hooks.flags.clear();
        table.SetDataTransStatus(&in);
        // When the record is applied, its 0 reaches the file-receive flag; when it is left out,
        // the flag keeps the 1 the reset gave it. Text send reads 1 in both cases, so only file
        // receive tells the outcomes apart.
        EXPECT_EQ(table.slot(a).sendFlag[FLAG_FILE_RECEIVE], c.applied ? 0 : 1) << c.what;
        EXPECT_EQ(table.slot(a).sendFlag[FLAG_TEXT_SEND], 1) << c.what;
        EXPECT_EQ(hooks.flags.size(), c.applied ? 1u : 0u) << c.what;
    }
}

TEST_F(SlotTableTest, MediaPauseSilencesVoiceAndVideoAndRestoresThePauseFlag)
{
    const int a = connect("ida", "10.0.0.11");
    table.SetAbsent(0);
    // take() empties the poster, so the checks below see only the pause's own posts.
    poster.take();
    table.StartPause();
    EXPECT_EQ(table.pauseFlag(), 1);
    EXPECT_TRUE(table.statusLocked());
    // Start and end post the same message to the comm window and differ only in the last value: 0
    // on start, 1 on end.
    EXPECT_EQ(poster.take(), (std::vector<Posted>{{COMM, WM_COMMMNGR_FILE_TRANSFER_MODE, 0, 0}}));
    ASSERT_EQ(hooks.flags.size(), 1u);
    FlagBytes paused;
    paused.fill(1);
    // The pause turns off flags 0 to 3 while flags 4 to 9 keep the 1 they had since the reset.
    paused[0] = paused[1] = paused[2] = paused[3] = 0;
    for (std::size_t k = 10; k < 20; ++k)
        paused[k] = 0; // flags 10 to 19 are 0 after a reset (start-up values)
    EXPECT_EQ(hooks.flags[0], (std::pair<int, FlagBytes>{a, paused}));

    hooks.flags.clear();
    table.EndPause();
    EXPECT_EQ(table.pauseFlag(), 0);
    EXPECT_FALSE(table.statusLocked());
    EXPECT_EQ(poster.take(), (std::vector<Posted>{{COMM, WM_COMMMNGR_FILE_TRANSFER_MODE, 0, 1}}));
    ASSERT_EQ(hooks.flags.size(), 1u);
    // Ending the pause announces the flags again with flag 0 back on.
    EXPECT_EQ(hooks.flags[0].second[0], 1);
}

TEST_F(SlotTableTest, PeerFlagsAreStoredAsZeroOrOne)
{
    const int a = connect("jon", "10.0.0.12");
    FlagBytes bytes{};
    // Any non-zero byte counts as set; 7 is stored as 1.
    bytes[FLAG_MESSAGE_REJECT] = 7;
    table.StorePeerFlags(a, bytes);
    EXPECT_EQ(table.slot(a).peerFlag[FLAG_MESSAGE_REJECT], 1);
    EXPECT_EQ(table.slot(a).peerFlag[0], 0);
    // The reject lookup ignores case but needs the whole id: a prefix matches nothing.
    EXPECT_EQ(table.IsMessageRejectUser("JON"), 1);
    EXPECT_EQ(table.IsMessageRejectUser("jo"), 0);
}

TEST_F(SlotTableTest, MyselfInfo)
{
    struct Case {
        const char* what;
        const char* alias;
        const char* userId;
        const char* ip;
        std::string expectAlias;
        std::string expectSelf;
        bool notices;
    } cases[] = {
        {"empty alias shows the address", "  ", " kim ", " 10.9.9.9 ", "10.9.9.9", "**kim**", true},
        {"alias and address trimmed", " Kim ", "kim", "10.9.9.9\t", "Kim", "**kim**", true},
        {"empty address: no notices", "Kim", "kim", "", "Kim", "**kim**", false},
        {"empty user id changes nothing else", "Other", "   ", "1.2.3.4", "", "", false},
    };
    for (const Case& c : cases) {
        // Each round starts from empty own info, and the poster is emptied of earlier posts.
        table.ResetAll();
        poster.take();
        table.SetMyselfInfo(c.alias, c.userId, c.ip);
        EXPECT_EQ(table.ownAlias(), c.expectAlias) << c.what;
        EXPECT_EQ(table.selfString(), c.expectSelf) << c.what;
        const auto posted = poster.take();
        const std::vector<Posted> notices{{LOCVIDEO, WM_LOCVIDEOMNGR_PEERS_CHANGED, 0, 0},
                                          {TEXT, WM_TEXTMNGR_SELF_INFO_CHANGED, 0, 0},
                                          {ACSRY, WM_ACSRYMNGR_PEERS_CHANGED, 0, 0}};
        // The three manager windows are told only when the own address is not empty after
        // trimming.
        EXPECT_EQ(posted, c.notices ? notices : std::vector<Posted>{}) << c.what;
    }
    // An empty alias falls back to the address, and the self slot's alias entry shows it as valid.
    table.SetMyselfInfo("", "lee", "10.2.2.2");
    PeerAliasTable aliases;
    table.GetRemoteClientAlias(&aliases);
    EXPECT_EQ(aliases.entry[SELF_SLOT].valid, 1);
    EXPECT_STREQ(aliases.entry[SELF_SLOT].alias, "10.2.2.2");
}

TEST_F(SlotTableTest, Lookups)
{
    const int a = connect("Max", "10.0.0.13");
    SlotClaim pending;
    pending.state = SLOT_REQUESTING;
    pending.userId = "ned";
    pending.address = "10.0.0.14";
    // The claim is left in requesting state and takes slot 1, after the connected peer in 0.
    const int b = table.TakeSlot(pending);
    EXPECT_EQ(table.FindUserId("max"), a);
    EXPECT_EQ(table.FindUserId("nobody"), -1);
    // An empty id matches the first slot with no user id, which here is the one after the pending
    // claim.
    EXPECT_EQ(table.FindUserId(""), b + 1); // the first slot with an empty user id
    EXPECT_EQ(table.FindSourceAddress("10.0.0.14", false), b);
    // With true, the requesting slot is passed over and only the connected slot with that address
    // is found.
    EXPECT_EQ(table.FindSourceAddress("10.0.0.14", true), -1);
    EXPECT_EQ(table.FindSourceAddress("10.0.0.13", true), a);
    EXPECT_EQ(table.FindSourceAddress("10.0.0.1", false), -1);
    // UserIdPresent, like FindUserId, ignores case but needs the whole id.
    EXPECT_TRUE(table.UserIdPresent("NED"));
    EXPECT_FALSE(table.UserIdPresent("ne"));
}

// How a request in a peer's name finds his slot: a connection is asked whether it stands unless
// his goodbye came (it ends) or the request came over it (it stands); a slot not yet connected
// holds his name.
TEST_F(SlotTableTest, ARequestAsksAConnectionUnlessItsGoodbyeCameOrItCameOverIt)
{
    struct Case {
        const char* what;
        int32_t state;
        bool goodbye;
        int keptSlot;
        UserHold::Kind kind;
    } cases[] = {
        {"connected", SLOT_CONNECTED, false, -1, UserHold::Asked},
        {"connected, asked over another slot's connection", SLOT_CONNECTED, false, 3, UserHold::Asked},
        {"his goodbye came", SLOT_CONNECTED, true, -1, UserHold::Ended},
        {"asked over the connection itself", SLOT_CONNECTED, false, 0, UserHold::Held},
        {"not yet connected", SLOT_REQUESTING, false, -1, UserHold::Held},
        {"not yet connected, a goodbye filed", SLOT_REQUESTED, true, -1, UserHold::Held},
    };
    for (const Case& c : cases) {
        table.ResetSlot(0);
        SlotClaim claim;
        claim.state = c.state;
        claim.userId = "Walt";
        claim.address = "10.0.0.9";
        // The reset at the top of each round frees slot 0, so every case is judged on slot 0.
        ASSERT_EQ(table.TakeSlot(claim), 0);
        // goodbyeHeard is set directly, as if the peer's goodbye had been received.
        table.update(0, [&](PeerSlot& s) { s.goodbyeHeard = c.goodbye ? 1 : 0; });
        const UserHold hold = table.JudgeUserHold("WALT", c.keptSlot);
        EXPECT_EQ(hold.kind, c.kind) << c.what;
        EXPECT_EQ(hold.slot, 0) << c.what;
        // The hold carries the slot's occupancy as it reads right after the judgement.
        EXPECT_EQ(hold.occupancy, table.slot(0).occupancy) << c.what;
    }
    // An id held by no slot is judged Absent.
    EXPECT_EQ(table.JudgeUserHold("nobody", -1).kind, UserHold::Absent);
}

TEST_F(SlotTableTest, AdministratorNeedsExactIdAndCode)
{
    RoomOwnerEntry owners[KVO_ROOM_OWNER_COUNT] = {};
    std::strcpy(owners[0].code, "M1");
    std::strcpy(owners[0].userId, "boss");
    std::strcpy(owners[1].code, "m0");
    std::strcpy(owners[1].userId, "lower");
    // This code fills its whole array with no terminating zero, so a lookup must not read past it.
    std::memset(owners[2].code, 'M', sizeof owners[2].code); // no terminating zero
    std::strcpy(owners[2].userId, "noterm");
    table.SetRoomOwnerOrder(owners);
    EXPECT_EQ(table.IsAdministrator("boss"), 1);
    // Unlike the slot lookups, the administrator check compares user ids with case.
    EXPECT_EQ(table.IsAdministrator("Boss"), 0);
    // The id matches but its code is "m0" rather than "M1", so it is not an administrator.
    EXPECT_EQ(table.IsAdministrator("lower"), 0);
    EXPECT_EQ(table.IsAdministrator("noterm"), 0);
    RoomOwnerEntry entry;
    EXPECT_EQ(table.GetRoomOwnerOrder(0, &entry), 1);
    EXPECT_STREQ(entry.userId, "boss");
    // Index 0 returns 1 and copies the entry out; index 10 returns 0.
    EXPECT_EQ(table.GetRoomOwnerOrder(10, &entry), 0);
}
