#include "kernel_test_support.h"
#include "peer_intervals.h"
#include "threads/heartbeat.h"
#include "transport/receive_dispatcher.h"
#include "wire/fixed_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace kvo::peer;
using namespace kvo::peer::testing;

namespace {

const std::string PEER = "10.0.0.7";
const std::string STRANGER = "10.0.0.99";

class DispatcherTest : public KernelFixture, public ::testing::Test {
protected:
    DispatcherTest()
    {
        for (int slot = 0; slot < SLOT_COUNT; ++slot)
            kernel.slotTable().updateSide(slot, [&](SlotSideRecord& r) { r.slotWindow = slotWindow.hwnd(); });
    }
    void data(const std::vector<uint8_t>& packet, const std::string& source, int hint = -1)
    {
        kernel.dispatcher().DispatchDataPacket(packet, source, AcceptedConn{}, hint);
    }
    int filedControls(int slot)
    {
        int n = 0;
        std::vector<uint8_t> packet(PACKET_MAX_SIZE);
        while (kernel.rings().controlIn.Pop(slot, packet.data())) {
            EXPECT_EQ(wordAt(packet.data(), 8), slot) << "the slot word names the sender's slot";
            ++n;
        }
        return n;
    }
    int receivedPackets()
    {
        int n = 0;
        std::vector<uint8_t> packet(PACKET_MAX_SIZE);
        while (kernel.rings().received.Pop(packet.data()))
            ++n;
        return n;
    }
    // The answer queued for a requester without a slot: its address and command.
    std::pair<std::string, int32_t> answer()
    {
        std::string address;
        std::vector<uint8_t> packet(PACKET_MAX_SIZE);
        if (!kernel.rings().answers.Pop(address, packet.data()))
            return {"", 0};
        return {address, wordAt(packet.data(), PACKET_HEAD_SIZE)};
    }

    RecordingWindow slotWindow;
};

TEST_F(DispatcherTest, PacketsAreFiledOnlyForTheSlotTheyComeFrom)
{
    const int connected = takeSlot("bob", PEER, SLOT_CONNECTED);
    const int requested = takeSlot("carol", "10.0.0.8", SLOT_REQUESTED);

    struct Case {
        const char* what;
        std::vector<uint8_t> packet;
        std::string source;
        int controls;
        int received;
    } cases[] = {
        {"a command from a stranger", bareCommand(CTRL_DISCONNECT, 3), STRANGER, 0, 0},
        {"a command from the peer", bareCommand(CTRL_DISCONNECT, 3), PEER, 1, 0},
        {"a heartbeat from a stranger", heartbeat(HEARTBEAT_PING, 5), STRANGER, 0, 0},
        {"a heartbeat from the peer", heartbeat(HEARTBEAT_PING, 5), PEER, 0, 1},
        {"text from the peer", mediaSegment(PACKET_TEXT, "\x09\x00\x00\x00hi"), PEER, 0, 1},
        {"text from a peer not yet connected", mediaSegment(PACKET_TEXT, "\x09\x00\x00\x00hi"), "10.0.0.8", 0, 0},
        {"voice on the data port", mediaSegment(PACKET_VOICE, "voice"), PEER, 0, 0},
    };
    for (const Case& c : cases) {
        data(c.packet, c.source);
        EXPECT_EQ(filedControls(connected) + filedControls(requested), c.controls) << c.what;
        EXPECT_EQ(receivedPackets(), c.received) << c.what;
    }
}

TEST_F(DispatcherTest, MediaFromAPeerProvesItAlive)
{
    const int slot = takeSlot("bob", PEER, SLOT_CONNECTED);
    kernel.slotTable().update(slot, [](PeerSlot& s) { s.heartbeatMisses = 12; });
    data(mediaSegment(PACKET_VIDEO, "frame"), PEER);
    const PeerSlot s = kernel.slotTable().slot(slot);
    EXPECT_EQ(s.heartbeatMisses, 0);
    EXPECT_EQ(s.activityCount, 1);
}

TEST_F(DispatcherTest, ConnectRequestsAreTakenOrAnswered)
{
    kernel.policy().blocked.add("Mallory");
    // Our own request to bob waits: his name is held (a connection of his would be asked).
    takeSlot("bob", PEER, SLOT_REQUESTING);

    data(identityCommand(CTRL_CONNECT_REQUEST, "M", "mallory"), "10.0.0.20");
    EXPECT_EQ(answer(), (std::pair<std::string, int32_t>{"10.0.0.20", CTRL_REJECTED}));
    data(identityCommand(CTRL_CONNECT_REQUEST, "B", "BOB"), "10.0.0.21");
    EXPECT_EQ(answer(), (std::pair<std::string, int32_t>{"10.0.0.21", CTRL_ALREADY_CONNECTED}));

    data(identityCommand(CTRL_CONNECT_REQUEST, "Dave the alias", "dave"), "10.0.0.22");
    const int slot = kernel.slotTable().FindUserId("dave");
    ASSERT_GE(slot, 0);
    const PeerSlot s = kernel.slotTable().slot(slot);
    EXPECT_EQ(s.state, SLOT_REQUESTED);
    EXPECT_STREQ(s.ipAddress, "10.0.0.22");
    EXPECT_STREQ(s.alias, "Dave the alias");
    EXPECT_EQ(s.connectMode, -1);
    EXPECT_EQ(filedControls(slot), 1);
    EXPECT_EQ(answer().second, 0);

    kernel.slotTable().SetMaxCnctUsers(2);
    data(identityCommand(CTRL_CONNECT_REQUEST, "E", "erin"), "10.0.0.23");
    EXPECT_EQ(answer(), (std::pair<std::string, int32_t>{"10.0.0.23", CTRL_NO_FREE_LINE}));
    data(identityCommand(CTRL_CONNECT_BACK, "F", "frank"), "10.0.0.24");
    EXPECT_EQ(answer().second, 0) << "an invitation to connect back gets no answer";
    EXPECT_EQ(kernel.slotTable().FindUserId("frank"), -1);
}

// Requests that cannot get a slot, past the table's bound, from one address and from many:
// one answer waits per address and kind, never more than the table holds, and the answer owed
// to an address that holds a slot (a member's) finds room and comes first.
TEST_F(DispatcherTest, FloodOfRequestsLeavesOneAnswerPerAddressAndKind)
{
    kernel.policy().blocked.add("mallory");
    // Our own request to bob waits, so a request in his name is answered at once (a connected
    // bob's connection would be asked first, and the answer would wait for it).
    takeSlot("bob", PEER, SLOT_REQUESTING);
    struct Case {
        const char* what;
        int addresses;
        std::vector<std::string> users; // each user's request from each address
        std::size_t waiting;
    } cases[] = {
        {"one address, a blocked user", 1, {"mallory"}, 1},
        {"one address, blocked and present users", 1, {"mallory", "bob"}, 2},
        {"a thousand addresses", 1000, {"mallory", "bob"}, CAddressedPacketRing::ANSWER_LIMIT},
    };
    for (const Case& c : cases) {
        for (int round = 0; round < 20; ++round)
            for (int a = 0; a < c.addresses; ++a)
                for (const std::string& user : c.users)
                    data(identityCommand(CTRL_CONNECT_REQUEST, user, user),
                         "10.2." + std::to_string(a / 250) + "." + std::to_string(a % 250 + 1));
        EXPECT_EQ(kernel.rings().answers.waiting(), c.waiting) << c.what;
        data(identityCommand(CTRL_CONNECT_REQUEST, "B", "bob"), PEER);
        EXPECT_EQ(answer(), (std::pair<std::string, int32_t>{PEER, CTRL_ALREADY_CONNECTED}))
            << c.what << ": the member's answer comes first";
        while (answer().second != 0) {
        }
    }
}

TEST_F(DispatcherTest, MalformedRequestsOpenNoSlot)
{
    std::vector<uint8_t> cut = identityCommand(CTRL_CONNECT_REQUEST, "A", "anna");
    cut.resize(PACKET_HEAD_SIZE + 100);
    data(cut, "10.0.0.30");
    data(identityCommand(CTRL_CONNECT_REQUEST, "no id", ""), "10.0.0.31");
    for (int slot = 0; slot < SLOT_COUNT; ++slot)
        EXPECT_FALSE(kernel.slotTable().slot(slot).inUse);
    EXPECT_EQ(answer().second, 0);
}

TEST_F(DispatcherTest, ReverseRequestTurnsOnlyAWaitingSlotRound)
{
    const int waiting = takeSlot("gina", PEER, SLOT_CONNECT_BACK, 1);
    const int standing = takeSlot("hank", "10.0.0.8", SLOT_CONNECTED, 1);
    const auto reverse = identityCommand(CTRL_REVERSE_REQUEST, "Gina", "gina");

    data(reverse, PEER); // not from the slot's own connection
    EXPECT_EQ(kernel.slotTable().slot(waiting).state, SLOT_CONNECT_BACK);
    data(reverse, "10.0.0.8", standing);
    EXPECT_EQ(kernel.slotTable().slot(standing).state, SLOT_CONNECTED) << "a connected slot is not turned round";
    EXPECT_EQ(filedControls(standing), 0);

    data(reverse, PEER, waiting);
    EXPECT_EQ(kernel.slotTable().slot(waiting).state, SLOT_REQUESTED);
    EXPECT_STREQ(kernel.slotTable().slot(waiting).alias, "Gina");
    EXPECT_EQ(filedControls(waiting), 1);
}

// A reverse request (over a connect-back or relay connection) names its sender as a request
// does: in the name of a member another slot holds, it is answered "already connected" on its
// connection and turns nothing round, unless the server gives this connection's address for him
// and no longer the other slot's.
TEST_F(DispatcherTest, AReverseRequestInTheNameOfAMemberAnotherSlotHoldsTurnsNothingRound)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::vector<std::string>>> room; // empty: no room known
        bool known;
        bool taken;
    } cases[] = {
        {"without the servers word", {}, false, false},
        {"the server gives both addresses for him", {{"bob", {PEER, "10.0.0.9"}}}, true, false},
        {"the server does not give this address for him", {{"bob", {PEER}}}, true, false},
        {"the server gives this address and no longer the old one", {{"bob", {"10.0.0.9"}}}, true, true},
    };
    for (const Case& c : cases) {
        PeerKernel& k = kernel;
        for (int slot = 0; slot < SLOT_COUNT; ++slot)
            k.slotTable().ResetSlot(slot);
        filedControls(1);
        sentCommands(1);
        if (c.known) {
            std::vector<RoomMemberAddresses> records(c.room.size());
            for (std::size_t i = 0; i < c.room.size(); ++i) {
                copyToField(records[i].userId, c.room[i].first);
                for (std::size_t a = 0; a < c.room[i].second.size(); ++a)
                    copyToField(records[i].address[a], c.room[i].second[a]);
            }
            ASSERT_TRUE(k.room().Set(records.data(), int(records.size())));
        }
        const int bob = takeSlot("bob", PEER, SLOT_CONNECTED);
        const uint32_t bobsTaking = k.slotTable().slot(bob).occupancy;
        const int relayed = takeSlot("bob-relay", "10.0.0.9", SLOT_REQUESTING, 1);
        ASSERT_EQ(relayed, 1);
        data(identityCommand(CTRL_REVERSE_REQUEST, "Bobby", "bob"), "10.0.0.9", relayed);
        const PeerSlot turned = k.slotTable().slot(relayed);
        const PeerSlot old = k.slotTable().slot(bob);
        if (c.taken) {
            EXPECT_EQ(turned.state, SLOT_REQUESTED) << c.what;
            EXPECT_STREQ(turned.userId, "bob") << c.what;
            EXPECT_EQ(filedControls(relayed), 1) << c.what;
            EXPECT_FALSE(old.inUse && old.occupancy == bobsTaking) << c.what << ": his old connection stands";
        } else {
            EXPECT_EQ(turned.state, SLOT_REQUESTING) << c.what;
            EXPECT_STREQ(turned.userId, "bob-relay") << c.what;
            EXPECT_EQ(filedControls(relayed), 0) << c.what;
            EXPECT_EQ(sentCommands(relayed), std::vector<int32_t>{CTRL_ALREADY_CONNECTED}) << c.what;
            EXPECT_TRUE(old.inUse && old.occupancy == bobsTaking) << c.what << ": his connection was touched";
        }
    }
}

TEST_F(DispatcherTest, VoiceLinkIsRefusedWhenNotFromAnAcceptedConnection)
{
    const int slot = takeSlot("bob", PEER, SLOT_CONNECTED, 1);
    kernel.dispatcher().DispatchAudioPacket(identityCommand(CTRL_VOICE_LINK, "B", "bob"), PEER, AcceptedConn{}, -1);
    EXPECT_FALSE(kernel.slotTable().slot(slot).voiceLinkUp);
}

TEST_F(DispatcherTest, RelayVoiceReadinessReachesTheSlotWindow)
{
    const int slot = takeSlot("bob", PEER, SLOT_REQUESTING, 1);
    kernel.dispatcher().DispatchAudioPacket(bareCommand(CTRL_RELAY_VOICE_READY), PEER, AcceptedConn{}, slot);
    EXPECT_EQ(filedControls(slot), 1);
    pumpPosted();
    EXPECT_EQ(slotWindow.count(WM_PEERCONN_CONTROL_COMMAND), 1u);
}

TEST_F(DispatcherTest, DispatcherThreadHandsHeartbeatsToTheSlotWindowAndMediaToTheQueues)
{
    const int slot = takeSlot("bob", PEER, SLOT_CONNECTED);
    kernel.slotTable().updateSide(slot, [&](SlotSideRecord& r) { r.slotWindow = slotWindow.hwnd(); });
    kernel.receiving().textIn.SetManagerWindow(text.hwnd());
    data(heartbeat(HEARTBEAT_PING, 1234), PEER);
    data(mediaSegment(PACKET_TEXT, std::string("\x09\x00\x00\x00hello", 9)), PEER);
    EXPECT_EQ(kernel.dispatcher().DispatchReceived(), 2);
    uint8_t record[CHeartbeatRings::RECORD_SIZE];
    ASSERT_TRUE(kernel.rings().heartbeatsIn.PopOfSlot(slot, record));
    EXPECT_EQ(wordAt(record, 16), 1234);
    std::vector<uint8_t> out(4096);
    unsigned length = 0;
    int privateFlag = 0;
    ASSERT_TRUE(kernel.receiving().textIn.Get(slot, out.data(), &length, &privateFlag));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()) + 4, length - 4), "hello");
    pumpPosted();
    EXPECT_EQ(slotWindow.count(WM_PEERCONN_HEARTBEAT), 1u);
    EXPECT_EQ(text.count(WM_TEXTMNGR_DATA_ARRIVED), 1u);
}

// One member pings as fast as his socket goes: the user's own ping to the others and another
// member's echo still leave at once, and the flood costs no more echoes than his share of a
// heartbeat period.
TEST_F(DispatcherTest, OneMembersPingFloodLeavesTheUsersPingsAndTheOthersEchoesOnTime)
{
    // The whole flood falls within one period however slow the machine.
    kvo::setIntervalOverride(kHeartbeatPeriod.name, 600000);
    const int flooder = takeSlot("mallory", PEER, SLOT_CONNECTED);
    const int other = takeSlot("carol", "10.0.0.8", SLOT_CONNECTED);
    const HeartbeatLinks links = kernel.heartbeatLinks();
    // The dispatcher thread, the slot windows and the relay, each doing what it does.
    const auto passOn = [&] {
        kernel.dispatcher().DispatchReceived();
        uint8_t record[CHeartbeatRings::RECORD_SIZE];
        for (const int slot : {flooder, other})
            while (kernel.rings().heartbeatsIn.PopOfSlot(slot, record))
                HandleHeartbeat(links, slot, record, kvo::tickCount());
        while (RelayHeartbeats(links) > 0) {
        }
    };
    for (uint32_t i = 0; i < 1000; ++i) {
        data(heartbeat(HEARTBEAT_PING, i), PEER);
        if (i % 50 == 0)
            passOn();
    }
    passOn();
    data(heartbeat(HEARTBEAT_PING, 77777), "10.0.0.8");
    MakePing(links);
    passOn();

    // What the main sender takes, one record per pass.
    std::vector<std::pair<int32_t, int32_t>> taken; // heartbeat code, slot word
    std::vector<uint8_t> record(PACKET_MAX_SIZE);
    while (kernel.rings().heartbeatsOut.Pop(record.data()))
        taken.emplace_back(wordAt(record.data(), PACKET_HEAD_SIZE), wordAt(record.data(), 8));
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(taken[0], std::make_pair(HEARTBEAT_PING, 0)) << "the user's own ping waits behind the flood or was dropped";
    const auto carolsEcho = std::find(taken.begin(), taken.end(), std::make_pair(HEARTBEAT_ECHO, other));
    ASSERT_NE(carolsEcho, taken.end()) << "the other member's echo was dropped";
    EXPECT_LE(carolsEcho - taken.begin(), 2) << "the other member's echo waits behind the flood";

    uint8_t waiting[CHeartbeatRings::RECORD_SIZE];
    std::size_t floodEchoes = std::count(taken.begin(), taken.end(), std::make_pair(HEARTBEAT_ECHO, flooder));
    while (kernel.rings().echoes.PopOfSlot(flooder, waiting))
        ++floodEchoes;
    EXPECT_LE(floodEchoes, PING_SHARE_PER_PERIOD) << "the flood is echoed beyond his share";
    EXPECT_GE(floodEchoes, 1u);
    kvo::clearIntervalOverrides();
}

// One member's burst of media fills only his share of the received ring: another member's
// packet behind it is still filed.
TEST_F(DispatcherTest, OneMembersBurstLeavesRoomForTheOthersMedia)
{
    const int burster = takeSlot("mallory", PEER, SLOT_CONNECTED);
    const int other = takeSlot("carol", "10.0.0.8", SLOT_CONNECTED);
    for (uint32_t i = 0; i < RECEIVED_RING_BOUNDS.entries + 10; ++i)
        data(mediaSegment(PACKET_VIDEO, "frame", i), PEER);
    data(mediaSegment(PACKET_TEXT, "hello"), "10.0.0.8");
    int fromOther = 0, fromBurster = 0;
    std::vector<uint8_t> packet(PACKET_MAX_SIZE);
    while (kernel.rings().received.Pop(packet.data()))
        ++(wordAt(packet.data(), 8) == other ? fromOther : fromBurster);
    EXPECT_EQ(fromOther, 1) << "the other member's packet was dropped";
    EXPECT_GT(fromBurster, 0);
    EXPECT_EQ(kernel.slotTable().slot(burster).state, SLOT_CONNECTED);
}

// Adopting an accepted connection joins the slot's previous reader thread, which may be in the
// middle of a dispatch of its own: the adopting dispatch must hold nothing that one needs.
class JoiningLinks : public AcceptedLinks {
public:
    explicit JoiningLinks(ReceiveDispatcher& dispatcher) : dispatcher_(dispatcher) {}

    bool acceptedFrom(int, const std::string&) override { return true; }
    bool AdoptAccepted(int, int) override
    {
        std::thread reader([this] {
            dispatcher_.DispatchDataPacket(mediaSegment(PACKET_TEXT, std::string("\x09\x00\x00\x00hi", 6)), PEER,
                                           AcceptedConn{}, -1);
            std::lock_guard lock(mutex_);
            readerDone_ = true;
            cv_.notify_all();
        });
        std::unique_lock lock(mutex_);
        // Bounded only so that the fault shows as a failure instead of a hang; the reader is
        // joined once the adopting dispatch has returned, as it may wait for that one.
        readerFinishedInAdopt = cv_.wait_for(lock, std::chrono::seconds(30), [this] { return readerDone_; });
        reader_ = std::move(reader);
        ++adopted;
        return true;
    }
    void joinReader()
    {
        if (reader_.joinable())
            reader_.join();
    }
    void RefuseAccepted(int) override {}
    bool SendOnAccepted(int, const void*, std::size_t) override { return true; }
    bool voiceConnected(int) override { return false; }

    int adopted = 0;
    bool readerFinishedInAdopt = false;

private:
    ReceiveDispatcher& dispatcher_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool readerDone_ = false;
    std::thread reader_;
};

TEST_F(DispatcherTest, AdoptingAConnectionWaitsForNoOtherDispatch)
{
    takeSlot("bob", PEER, SLOT_CONNECTED);
    JoiningLinks links(kernel.dispatcher());
    kernel.dispatcher().SetAcceptedLinks(&links);
    const std::string carol = "10.0.0.9";
    kernel.dispatcher().DispatchDataPacket(identityCommand(CTRL_CONNECT_REQUEST, "carol", "carol"), carol,
                                          AcceptedConn{carol, 4}, -1);
    links.joinReader();
    kernel.dispatcher().SetAcceptedLinks(nullptr);
    EXPECT_EQ(links.adopted, 1);
    EXPECT_TRUE(links.readerFinishedInAdopt) << "the reader's dispatch waited for the adopting one";
    EXPECT_EQ(receivedPackets(), 1) << "the reader's packet was filed";
}

} // namespace
