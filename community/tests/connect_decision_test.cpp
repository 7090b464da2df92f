// The peer connection decision: the address test, the connect mode table, connecting to a
// member, and the server's connect-back and relay notices.
#include "comm_protocol.h"
#include "comm_test_support.h"
#include "connect_decision.h"
#include "kvo/server_protocol.h"
#include "notice_handlers.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace kvo::comm::test {
namespace {

TEST(ConnectDecision, PrivateRangesAndTranslation)
{
    struct Case {
        const char* publicAddress;
        const char* localAddress;
        int behind;
    };
    const Case cases[] = {
        {"203.0.113.7", "203.0.113.7", 0},   {"203.0.113.7", "10.0.0.5", 1},   {"10.1.1.1", "10.1.1.1", 1},
        {"11.0.0.1", "11.0.0.1", 0},         {"172.20.1.1", "172.20.1.1", 1}, {"172.16.0.1", "172.16.0.1", 1},
        {"172.31.9.9", "172.31.9.9", 1},     {"172.3.0.1", "172.3.0.1", 0},   {"172.200.0.1", "172.200.0.1", 0},
        {"172.32.0.1", "172.32.0.1", 0},     {"192.168.0.2", "192.168.0.2", 1}, {"192.169.0.2", "192.169.0.2", 0},
        {" 10.0.0.1", " 10.0.0.1", 1},       {"100.1.1.1", "100.1.1.1", 0},   {"", "", 0},
    };
    // Both addresses go into the failure message, so a failing row can be found in the table.
    for (const Case& c : cases)
        EXPECT_EQ(isBehindNatOrPrivate(c.publicAddress, c.localAddress), c.behind)
            << c.publicAddress << " / " << c.localAddress;
}

// The case names tie each mode number to a layout. 1: neither side is behind. 4: only the member
// is behind, by translation or by a private address. 3: only this side is translated. 2: both are
// private without translation, or both share one public address. 5: both are behind with different
// public addresses.
TEST(ConnectDecision, ModeTable)
{
    struct Case {
        const char* name;
        const char *ownLocal, *ownPublic, *memberLocal, *memberPublic;
        int mode;
    };
    const Case cases[] = {
        {"both reachable", "203.0.113.7", "203.0.113.7", "198.51.100.4", "198.51.100.4", 1},
        {"member behind translation", "203.0.113.7", "203.0.113.7", "10.0.0.5", "198.51.100.4", 4},
        {"member on a private address", "203.0.113.7", "203.0.113.7", "192.168.1.5", "192.168.1.5", 4},
        {"own side behind translation", "10.0.0.2", "203.0.113.7", "198.51.100.4", "198.51.100.4", 3},
        {"both on private networks", "192.168.0.2", "192.168.0.2", "192.168.7.3", "192.168.7.3", 2},
        {"same translator", "192.168.0.2", "198.51.100.9", "192.168.0.3", "198.51.100.9", 2},
        {"different translators", "192.168.0.2", "198.51.100.9", "192.168.0.3", "203.0.113.50", 5},
        {"own private, member translated", "10.0.0.2", "10.0.0.2", "192.168.0.3", "203.0.113.50", 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chooseConnectMode(c.ownLocal, c.ownPublic, c.memberLocal, c.memberPublic), c.mode) << c.name;
}

// The bound is exclusive. 1999999999 passes, and 2000000000, negatives and values that overflow 32
// or 64 bits give nullopt. Only the leading digits are read, so "13.75" gives 13. Text that is not
// a number gives 0, not nullopt.
TEST(ConnectDecision, RelayNumbersAboveTheBoundAreRefused)
{
    struct Case {
        const char* text;
        std::optional<int> number;
    };
    const Case cases[] = {{"11", 11},
                          {"1999999999", 1999999999},
                          {"2000000000", std::nullopt},
                          {"-1", std::nullopt},
                          {"4294967295", std::nullopt},
                          {"99999999999999999999", std::nullopt},
                          {"13.75", 13},
                          {"x", 0}};
    for (const Case& c : cases) {
        CReplyFieldList list;
        // The text is field 0 of a built frame, so the parser sees it exactly as a server field.
        list.Parse(fake::makeFrame(0x51, 3, {c.text}));
        EXPECT_EQ(boundedRelayNumber(list, 0), c.number) << c.text;
    }
}

class ConnectToUser : public CommFixture {
protected:
    ConnectToUser() { arrange(); }
    // This is called again at the start of each table case, so no connects, sent frames or state
    // carry over between cases. The server is marked connected because requests are only expected
    // over a live connection.
    void arrange()
    {
        core.state.reset();
        peer = FakePeerKernel();
        server.sent.clear();
        server.connected = true;
        core.state.userId = "alice";
        core.state.localAddress = core.state.publicAddress = "203.0.113.7";
        inRoom(1, 4, {member("alice", "203.0.113.7", "203.0.113.7"), member("bob", "198.51.100.4", "198.51.100.4"),
                      member("carol", "10.0.0.5", "198.51.100.5")});
    }
    // The ASSERT_NE returns only from this helper. When the member is missing, the test body goes
    // on and fails at its own expectations.
    void connectTo(const std::string& id, bool clearRelayMark = true, bool forceRelay = false)
    {
        const RoomUserRecord* m = core.state.roomUser(id);
        ASSERT_NE(m, nullptr);
        connectToUser(core, m->userId(), m->localAddress(), m->publicAddress(), clearRelayMark, forceRelay);
    }
};

TEST_F(ConnectToUser, DirectModesConnectToTheMembersLocalAddress)
{
    connectTo("bob");
    // Mode 1 goes straight to bob's local address with relay number 0, and the server is not
    // asked.
    EXPECT_EQ(peer.connects, (std::vector<PeerConnect>{{1, "198.51.100.4", 0, 1, "bob"}}));
    EXPECT_TRUE(server.sent.empty());
}

// Carol is behind translation (mode 4), so no direct connect is made and the server gets a
// connect-back request (sub 10) naming her. Status 3 is the scripted reply.
TEST_F(ConnectToUser, AMemberThatCannotBeReachedIsAskedToConnectBack)
{
    server.reply(SRV_CONNECT, 10, 3);
    connectTo("carol");
    EXPECT_TRUE(peer.connects.empty());
    EXPECT_EQ(server.fieldsSentWith(SRV_CONNECT).at(0), std::vector<std::string>{"carol"});
    EXPECT_EQ(server.sent.at(0).sub, 10);
}

TEST_F(ConnectToUser, RelayStartsOnlyWithinTheRelayNumberBound)
{
    // The number at the bound, 2000000000, must start nothing and leave no relay mark. 1999999999
    // must connect and mark bob. The mark is cleared between the two rounds, so the second round
    // is not skipped.
    for (const auto& [number, connects] : {std::pair{"2000000000", false}, std::pair{"1999999999", true}}) {
        peer.connects.clear();
        core.state.relayTried.clear();
        server.reply(SRV_CONNECT, 13, 3, {number, "relay.example", "bob"});
        connectTo("bob", true, true);
        EXPECT_EQ(peer.connects.size(), connects ? 1u : 0u) << number;
        EXPECT_EQ(core.state.isRelayTried("bob"), connects);
    }
    // The relay connect uses mode 5, the host and number from the server's reply, and bob's id.
    EXPECT_EQ(peer.connects.at(0), (PeerConnect{5, "relay.example", 1999999999, 1, "bob"}));
}

// A second try that the server gives no relay for asks the member once more the way his
// addresses allow, marked so that its time-out is the last; where no direct way leads, or the
// relay was the address test's own choice, nothing starts and the member stays free.
TEST_F(ConnectToUser, ARefusedRelayAsksOnceMoreTheDirectWay)
{
    struct Case {
        const char* what;
        const char* ownLocal;
        const char* member;
        bool forceRelay;
        std::vector<PeerConnect> connects;
        std::vector<std::string> askedBack;
        bool marked;
    };
    const Case cases[] = {
        {"direct", "203.0.113.7", "bob", true, {{1, "198.51.100.4", 0, 1, "bob"}}, {}, true},
        {"connect-back", "203.0.113.7", "carol", true, {}, {"carol"}, true},
        {"behind two translators", "10.1.1.1", "carol", true, {}, {}, false},
        {"the address test's relay", "10.1.1.1", "carol", false, {}, {}, false},
    };
    for (const Case& c : cases) {
        arrange();
        core.state.localAddress = c.ownLocal;
        // The relay request (sub 13) is refused with status 4. The connect-back request (sub 10),
        // if it is sent, is accepted.
        server.reply(SRV_CONNECT, 13, 4, {"{no relay}"});
        server.reply(SRV_CONNECT, 10, 3);
        connectTo(c.member, true, c.forceRelay);
        EXPECT_EQ(peer.connects, c.connects) << c.what;
        std::vector<std::string> askedBack;
        // Only connect-back requests are collected, and each is reduced to the member id in its
        // first field.
        for (const auto& sent : server.sent)
            if (sent.code == SRV_CONNECT && sent.sub == 10)
                askedBack.push_back(fake::frameFields(sent).at(0));
        EXPECT_EQ(askedBack, c.askedBack) << c.what;
        EXPECT_EQ(core.state.isRelayTried(c.member), c.marked) << c.what;
    }
}

TEST_F(ConnectToUser, SkippedWithoutAnyRequest)
{
    struct Case {
        const char* name;
        std::function<void(CommState&, FakePeerKernel&)> arrange;
        const char* member;
        bool clearRelayMark;
    };
    const Case cases[] = {
        {"outside a room", [](CommState& s, FakePeerKernel&) { s.status = 1; }, "bob", true},
        {"himself", [](CommState&, FakePeerKernel&) {}, "alice", true},
        {"already connected",
         [](CommState& s, FakePeerKernel& p) {
             // The slot holds "BOB" in upper case, so the already-connected check is expected to
             // ignore case. The state's peer table is a copy of the fake's table, taken after the
             // slot is filled.
             p.connectSlot(2, "BOB");
             s.peerStatus = p.table;
         },
         "bob", true},
        {"blocked", [](CommState& s, FakePeerKernel&) { s.blocked = {"Bob"}; }, "bob", true},
        {"tried through the relay", [](CommState& s, FakePeerKernel&) { s.relayTried = {"bob"}; }, "bob", false},
        {"no connection left",
         [](CommState& s, FakePeerKernel& p) {
             // With one connection allowed and it already taken by another user, there is no room
             // for bob.
             s.maxConnections = 1;
             p.connectSlot(0, "zed");
             s.peerStatus = p.table;
         },
         "bob", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case first restores the room, then applies its own change, so only that one
        // condition differs from the working setup.
        arrange();
        c.arrange(core.state, peer);
        connectTo(c.member, c.clearRelayMark);
        EXPECT_TRUE(peer.connects.empty());
        EXPECT_TRUE(server.sent.empty());
    }
}

// Clearing the mark lets the direct mode-1 connect to bob go ahead, and the mark is not set again.
TEST_F(ConnectToUser, ClearingTheRelayMarkTriesAgain)
{
    core.state.relayTried = {"bob"};
    connectTo("bob", true);
    EXPECT_EQ(peer.connects.size(), 1u);
    EXPECT_FALSE(core.state.isRelayTried("bob"));
}

// The notices reuse the logged-in room from ConnectToUser.
class ServerNotices : public ConnectToUser {};

// The asker's id arrives as a pushed frame. The handler looks up his address with
// SRV_ADDRESS_INFO, and the answer is applied only after the event loop runs, hence settle(). The
// connect uses mode 4 with a fourth value of 0, where member connects started by connectTo use 1.
TEST_F(ServerNotices, ConnectBackConnectsToTheAskersLocalAddress)
{
    server.reply(SRV_ADDRESS_INFO, 1, 3, {"203.0.113.99", "203.0.113.99", "0", "0"});
    server.push(0x51, 10, {"dave"});
    EXPECT_TRUE(handleServerNotice(core, server::WM_COMMMNGR_CONNECT_BACK_REQUEST));
    ASSERT_TRUE(settle());
    EXPECT_EQ(server.fieldsSentWith(SRV_ADDRESS_INFO).at(0), std::vector<std::string>{"dave"});
    EXPECT_EQ(peer.connects, (std::vector<PeerConnect>{{4, "203.0.113.99", 0, 0, "dave"}}));
}

// Peers that ask again and again to be connected back, faster than the server answers: the
// server is asked for each asker's address once, and each asker is connected to at his own
// address, however often he asked. Askers whose names begin alike are told apart.
TEST_F(ServerNotices, ConnectBacksAskOnceForEachAsker)
{
    // "ann" and "anna" share a prefix, so matching askers by prefix would merge them.
    const std::map<std::string, std::string> addresses = {
        {"ann", "203.0.113.21"}, {"anna", "203.0.113.22"}, {"bob", "203.0.113.23"}};
    // The answer is built from the request itself. A known id gets its address in both address
    // fields, and anything else is refused as offline.
    server.answer(SRV_ADDRESS_INFO, 1, [&](const ServerFrame& request) -> std::optional<ServerFrame> {
        const std::vector<std::string> fields = fake::frameFields(request);
        const auto found = fields.empty() ? addresses.end() : addresses.find(fields[0]);
        if (found == addresses.end())
            return fake::makeFrame(SRV_ADDRESS_INFO, 4, {"{offline}"});
        return fake::makeFrame(SRV_ADDRESS_INFO, 3, {found->second, found->second, "0", "0"});
    });
    // Sixty notices are handled before the event loop runs once, so every repeat arrives while the
    // first lookup is still pending.
    for (int round = 0; round < 20; ++round)
        for (const char* asker : {"ann", "bob", "anna"}) {
            server.push(0x51, 10, {asker});
            handleServerNotice(core, server::WM_COMMMNGR_CONNECT_BACK_REQUEST);
        }
    ASSERT_TRUE(settle());

    std::multiset<std::string> asked;
    for (const std::vector<std::string>& fields : server.fieldsSentWith(SRV_ADDRESS_INFO))
        asked.insert(fields.empty() ? std::string() : fields[0]);
    // A multiset is used so that a duplicate lookup would show up as an extra element.
    EXPECT_EQ(asked, (std::multiset<std::string>{"ann", "anna", "bob"}));
    std::multiset<std::string> connected;
    for (const PeerConnect& c : peer.connects) {
        connected.insert(c.userId);
        const auto own = addresses.find(c.userId);
        // Each connect must carry its own asker's address and mode 4. One asker's answer applied
        // to another fails here.
        EXPECT_TRUE(own != addresses.end() && c.address == own->second && c.mode == 4) << c;
    }
    EXPECT_EQ(connected, (std::multiset<std::string>{"ann", "anna", "bob"}));
}

TEST_F(ServerNotices, ConnectBackWithoutTheAskersAddressStartsNothing)
{
    // Status 4 means no address, so the one lookup is made and nothing connects.
    server.reply(SRV_ADDRESS_INFO, 1, 4, {"{offline}"});
    server.push(0x51, 10, {"dave"});
    handleServerNotice(core, server::WM_COMMMNGR_CONNECT_BACK_REQUEST);
    ASSERT_TRUE(settle());
    EXPECT_EQ(server.sentWith(SRV_ADDRESS_INFO).size(), 1u);
    EXPECT_TRUE(peer.connects.empty());
}

TEST_F(ServerNotices, RelayNoticeJoinsTheNamedRelay)
{
    // The relay notice fields are number, host and asker id. The connect uses them directly with
    // mode 5.
    server.push(0x51, 13, {"21", "relay.example", "dave"});
    handleServerNotice(core, server::WM_COMMMNGR_RELAY_CONNECT);
    EXPECT_EQ(peer.connects, (std::vector<PeerConnect>{{5, "relay.example", 21, 0, "dave"}}));
    // A relay started by a notice leaves no relay mark, unlike one started by connectToUser.
    EXPECT_TRUE(core.state.relayTried.empty());
}

TEST_F(ServerNotices, ConnectNoticesAreObeyedOnlyWhileLoggedInAndWithinTheRelayBound)
{
    // This reply is scripted but must never be used, since server.sent is expected to stay empty.
    server.reply(SRV_ADDRESS_INFO, 1, 3, {"203.0.113.99", "203.0.113.99"});
    // 4000000000 is over the relay bound, so this notice is dropped while logged in.
    server.push(0x51, 13, {"4000000000", "relay.example", "dave"});
    handleServerNotice(core, server::WM_COMMMNGR_RELAY_CONNECT);
    // After logout, both the connect-back and the relay notice are dropped, even though 21 is
    // within the bound.
    core.state.loggedIn = false;
    server.push(0x51, 10, {"dave"});
    server.push(0x51, 13, {"21", "relay.example", "dave"});
    handleServerNotice(core, server::WM_COMMMNGR_CONNECT_BACK_REQUEST);
    handleServerNotice(core, server::WM_COMMMNGR_RELAY_CONNECT);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(peer.connects.empty());
    EXPECT_TRUE(server.pushes.empty()) << "each notice takes its frame, obeyed or not";
    EXPECT_TRUE(server.sent.empty());
}

} // namespace
} // namespace kvo::comm::test
