// The core network window over real sockets on a loopback address of its own.
#include "channels/channel_acceptor.h"
#include "core_window.h"
#include "kernel_test_support.h"
#include "kvo/testing/scoped_env.h"
#include "peer_intervals.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

using namespace kvo::peer;
using namespace kvo::peer::testing;
using kvo::test::ScopedEnv;
using kvo::test::waitUntil;

namespace {

// Each test listens on the fixed ports of an address of its own (127.81.N.2), so that tests
// running side by side do not meet.
std::string hostOf(int block)
{
    return "127.81." + std::to_string(block) + ".2";
}

// One dispatched packet. The span given to dispatch only views the caller's bytes, so the packet
// is copied into a vector to be kept after the call.
struct Dispatched {
    Port port;
    std::vector<uint8_t> packet;
    std::string source;
    AcceptedConn conn;
    int hint;
};

// Records each dispatch and each lost slot under one mutex, because tests poll got() and lost()
// while packets arrive from the network side.
class RecordingHost : public SocketHost {
public:
    void dispatch(Port port, std::span<const uint8_t> packet, const std::string& source, const AcceptedConn& conn,
                  int slotHint) override
    {
        {
            std::lock_guard lock(mutex_);
            got_.push_back({port, {packet.begin(), packet.end()}, source, conn, slotHint});
        }
        // The callback runs after the lock is released, so it can call into the core or read got()
        // without blocking on mutex_.
        if (onDispatch)
            onDispatch(conn);
    }
    // Tests can tell an adopted connection by this made-up source, such as "slot-3".
    std::string slotAddress(int slot) override { return "slot-" + std::to_string(slot); }
    void reportPeerLost(int slot) override
    {
        std::lock_guard lock(mutex_);
        lost_.push_back(slot);
    }
    // Returns a copy, so callers keep a fixed view while further packets arrive.
    std::vector<Dispatched> got()
    {
        std::lock_guard lock(mutex_);
        return got_;
    }
    std::vector<int> lost()
    {
        std::lock_guard lock(mutex_);
        return lost_;
    }
    std::function<void(const AcceptedConn&)> onDispatch;

private:
    std::mutex mutex_;
    std::vector<Dispatched> got_;
    std::vector<int> lost_;
};

class SocketLayerTest : public ::testing::Test {
protected:
    void start(int block)
    {
        host_ = hostOf(block);
        // The bind address is set before the core window is created, so its listeners bind this
        // test's own address; it is held for the whole test.
        bind_ = std::make_unique<ScopedEnv>("KAVUNO_BIND_ADDRESS", host_);
        core_ = std::make_unique<CCoreWnd>(host, 0);
        ASSERT_TRUE(core_->Create());
    }
    CCoreWnd& core() { return *core_; }

    kvo::net::Socket connectTo(uint16_t port)
    {
        kvo::net::Socket s = kvo::net::Socket::tcp();
        EXPECT_TRUE(s.connect(*kvo::net::Address::parse(host_, port), 5000));
        return s;
    }
    // Reads until nothing arrives within the wait, or until receive reports the close (0) or an
    // error. An empty result therefore means the peer closed or sent nothing.
    std::vector<uint8_t> readAll(kvo::net::Socket& s)
    {
        std::vector<uint8_t> all;
        uint8_t buffer[256];
        for (;;) {
            if (s.waitReadable(nullptr, 5000) != kvo::net::WaitResult::Ready)
                break;
            const ssize_t n = s.receive(buffer, sizeof buffer);
            if (n <= 0)
                break;
            all.insert(all.end(), buffer, buffer + n);
        }
        return all;
    }

    std::string host_;
    std::unique_ptr<ScopedEnv> bind_;
    RecordingHost host;
    // Declared last, so it is destroyed first, before the RecordingHost it was given.
    std::unique_ptr<CCoreWnd> core_;
};

TEST_F(SocketLayerTest, AcceptedConnectionsKeepTheirNodesAndFreedNodesAreReused)
{
    start(1);
    ASSERT_TRUE(core().listening(Port::Data));
    ASSERT_TRUE(core().listening(Port::Voice));
    kvo::net::Socket first = connectTo(PORT_DATA), second = connectTo(PORT_VOICE);
    ASSERT_TRUE(waitUntil([&] { return core().acceptedInUse() == 2; }));
    // Two live connections use two accepted nodes.
    EXPECT_EQ(core().acceptedNodeCount(), 2u);
    first.close();
    // Closing the client frees its node: in use drops to 1 while the node count stays 2.
    ASSERT_TRUE(waitUntil([&] { return core().acceptedInUse() == 1; }));
    kvo::net::Socket third = connectTo(PORT_DATA);
    ASSERT_TRUE(waitUntil([&] { return core().acceptedInUse() == 2; }));
    // The third connection reuses the freed node rather than adding one, so the count stays 2.
    EXPECT_EQ(core().acceptedNodeCount(), 2u);
}

TEST_F(SocketLayerTest, AcceptedConnectionIsReadThroughTheStreamAssembler)
{
    start(2);
    kvo::net::Socket client = connectTo(PORT_DATA);
    ASSERT_TRUE(waitUntil([&] { return core().acceptedInUse() == 1; }));
    const auto request = identityCommand(CTRL_CONNECT_REQUEST, "Bob", "bob");
    const auto goodbye = bareCommand(CTRL_DISCONNECT);
    // The request arrives in two pieces, the second together with the next packet and the close.
    ASSERT_TRUE(client.sendAll(request.data(), 10, 1000));
    std::vector<uint8_t> rest(request.begin() + 10, request.end());
    rest.insert(rest.end(), goodbye.begin(), goodbye.end());
    ASSERT_TRUE(client.sendAll(rest.data(), rest.size(), 1000));
    client.close();
    ASSERT_TRUE(waitUntil([&] { return host.got().size() == 2 && core().acceptedInUse() == 0; }));
    const auto got = host.got();
    // Both packets come out whole and in order, even though the writes cut across them.
    EXPECT_EQ(got[0].packet, request);
    EXPECT_EQ(got[1].packet, goodbye);
    EXPECT_EQ(got[0].source, host_);
    EXPECT_TRUE(got[0].conn.accepted());
    // An accepted connection not yet adopted by a slot is dispatched with hint -1 and the peer's
    // real address.
    EXPECT_EQ(got[0].hint, -1);
}

TEST_F(SocketLayerTest, RefusedConnectionGetsTheAnswerAndCommand181)
{
    start(3);
    host.onDispatch = [&](const AcceptedConn& conn) {
        const auto answer = bareCommand(CTRL_REJECTED);
        core().SendOnAccepted(conn.node, answer.data(), answer.size());
        // The answer is sent first and then the connection is refused, which adds command 181
        // after it.
        core().RefuseAccepted(conn.node);
    };
    kvo::net::Socket client = connectTo(PORT_DATA);
    const auto request = identityCommand(CTRL_CONNECT_REQUEST, "Mallory", "mallory");
    ASSERT_TRUE(client.sendAll(request.data(), request.size(), 1000));
    std::vector<uint8_t> expected = bareCommand(CTRL_REJECTED);
    const auto refused = bareCommand(CTRL_CONNECTION_REFUSED);
    expected.insert(expected.end(), refused.begin(), refused.end());
    std::vector<uint8_t> received;
    ASSERT_TRUE(waitUntil([&] {
        if (client.waitReadable(nullptr, 0) == kvo::net::WaitResult::Ready) {
            uint8_t buffer[64];
            const ssize_t n = client.receive(buffer, sizeof buffer);
            // receive returning 0 or less means the connection ended, which ends the wait; all
            // bytes read up to then are compared below.
            if (n <= 0)
                return true;
            received.insert(received.end(), buffer, buffer + n);
        }
        return false;
    }));
    EXPECT_EQ(received, expected);
}

TEST_F(SocketLayerTest, AdoptedConnectionKeepsItsUnreadBytesAndReportsThePeersClose)
{
    start(4);
    host.onDispatch = [&](const AcceptedConn& conn) {
        if (conn.accepted())
            core().AdoptAccepted(conn.node, 3);
    };
    kvo::net::Socket client = connectTo(PORT_DATA);
    std::vector<uint8_t> both = identityCommand(CTRL_CONNECT_REQUEST, "Bob", "bob");
    const auto beat = heartbeat(HEARTBEAT_PING, 42);
    both.insert(both.end(), beat.begin(), beat.end());
    ASSERT_TRUE(client.sendAll(both.data(), both.size(), 1000));
    ASSERT_TRUE(waitUntil([&] { return host.got().size() == 2; }));
    const auto got = host.got();
    EXPECT_EQ(got[1].packet, beat);
    // The bytes already buffered move with the connection: the heartbeat is dispatched with the
    // slot's hint and the host's slot address.
    EXPECT_EQ(got[1].hint, 3);
    EXPECT_EQ(got[1].source, "slot-3");
    EXPECT_TRUE(core().dataReader(3)->hasSocket());

    client.close();
    ASSERT_TRUE(waitUntil([&] { return !host.lost().empty(); }));
    // The peer's close is reported as a loss of slot 3, once.
    EXPECT_EQ(host.lost(), (std::vector<int>{3}));
}

TEST_F(SocketLayerTest, KernelsOwnCloseIsNoLoss)
{
    start(5);
    host.onDispatch = [&](const AcceptedConn& conn) {
        if (conn.accepted())
            core().AdoptAccepted(conn.node, 5);
    };
    kvo::net::Socket client = connectTo(PORT_DATA);
    const auto request = identityCommand(CTRL_CONNECT_REQUEST, "Bob", "bob");
    ASSERT_TRUE(client.sendAll(request.data(), request.size(), 1000));
    ASSERT_TRUE(waitUntil([&] { return core().dataReader(5)->hasSocket(); }));
    // Closing from the kernel side returns 1.
    EXPECT_EQ(core().CloseDataTcp(5), 1);
    EXPECT_TRUE(readAll(client).empty()) << "the peer sees the connection end";
    // Unlike a close by the peer, the kernel's own close reports no lost slot.
    EXPECT_TRUE(host.lost().empty());
    // Once closed, the slot's reader refuses to send.
    EXPECT_FALSE(core().dataReader(5)->send(request.data(), request.size(), 100));
}

TEST_F(SocketLayerTest, StalledPeerLosesItsConnectionInsteadOfHoldingTheSender)
{
    start(6);
    // Lowers the TCP send bound to 200 for this test only; the override is cleared before the
    // checks.
    kvo::setIntervalOverride(kTcpSendBound.name, 200);
    host.onDispatch = [&](const AcceptedConn& conn) {
        if (conn.accepted())
            core().AdoptAccepted(conn.node, 2);
    };
    kvo::net::Socket stalled = connectTo(PORT_DATA); // never reads
    const auto request = identityCommand(CTRL_CONNECT_REQUEST, "Bob", "bob");
    ASSERT_TRUE(stalled.sendAll(request.data(), request.size(), 1000));
    ASSERT_TRUE(waitUntil([&] { return core().dataReader(2)->hasSocket(); }));
    // Far more than any socket buffer holds: some write must run into the bound.
    const std::vector<uint8_t> chunk(1 << 20, 0x55);
    bool failed = false;
    for (int i = 0; i < 256 && !failed; ++i)
        failed = !core().dataReader(2)->send(chunk.data(), chunk.size(), 200);
    kvo::clearIntervalOverrides();
    EXPECT_TRUE(failed) << "a peer that reads nothing held the sender";
    // The stream may hold part of a packet now, so the connection is given up and reported.
    ASSERT_TRUE(waitUntil([&] { return !host.lost().empty(); }));
    // The stalled slot is reported lost, since its stream may end in the middle of a packet.
    EXPECT_EQ(host.lost(), (std::vector<int>{2}));
}

TEST_F(SocketLayerTest, DatagramsComeWithTheirSourceAndOverlongOnesAreDropped)
{
    start(7);
    ScopedEnv sender{"KAVUNO_BIND_ADDRESS", "127.81.7.9"};
    kvo::net::Socket udp = kvo::net::Socket::udp();
    ASSERT_TRUE(udp.bindLocal(0));
    const auto to = *kvo::net::Address::parse(host_, PORT_DATA);
    std::vector<uint8_t> overlong(PACKET_MAX_SIZE + 1, 0);
    // One byte over PACKET_MAX_SIZE: this datagram is dropped, so the only packet dispatched is
    // the heartbeat.
    ASSERT_TRUE(udp.sendTo(overlong.data(), overlong.size(), to));
    const auto beat = heartbeat(HEARTBEAT_PING, 9);
    ASSERT_TRUE(udp.sendTo(beat.data(), beat.size(), to));
    ASSERT_TRUE(waitUntil([&] { return !host.got().empty(); }));
    const auto got = host.got();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].packet, beat);
    EXPECT_EQ(got[0].source, "127.81.7.9");
    // Datagrams are dispatched with no slot hint.
    EXPECT_EQ(got[0].hint, -1);
}

TEST(ChannelAcceptorTest, LocalConnectionsDoNotEndTheListeningAndAWakeStopsTheThread)
{
    const std::string host = hostOf(8);
    ScopedEnv bind{"KAVUNO_BIND_ADDRESS", host};
    ChannelAcceptor acceptor(PORT_BOARD);
    ASSERT_TRUE(acceptor.Listen());
    std::mutex lock;
    std::vector<std::string> accepted;
    acceptor.setHandler([&](kvo::net::Socket, const std::string& address) {
        std::lock_guard guard(lock);
        accepted.push_back(address);
    });
    WorkerThread thread("test-accept");
    ASSERT_TRUE(thread.start([&](WorkerThread& t) { acceptor.run(t); }));
    {
        ScopedEnv local{"KAVUNO_BIND_ADDRESS", "127.0.0.1"};
        for (int i = 0; i < 2; ++i) {
            kvo::net::Socket s = kvo::net::Socket::tcp();
            ASSERT_TRUE(s.connect(*kvo::net::Address::parse(host, PORT_BOARD), 5000));
            ASSERT_TRUE(waitUntil([&] {
                std::lock_guard guard(lock);
                return accepted.size() == std::size_t(i + 1);
            }));
        }
    }
    EXPECT_EQ(accepted, (std::vector<std::string>{"127.0.0.1", "127.0.0.1"}));
    // Two local connections later, the acceptor is still listening.
    EXPECT_TRUE(acceptor.listening());
    // The stop is signalled before the wake, so the woken loop finds the stop already set and
    // returns.
    thread.signal().stop();
    acceptor.wake();
    EXPECT_TRUE(thread.stopAndJoin(5000));
}

} // namespace

// Connections opened and left silent, far past the bound: the oldest give way, and a request on
// a connection opened after them all is still read and dispatched.
TEST_F(SocketLayerTest, SilentConnectionsPastTheBoundGiveWayToTheNewest)
{
    start(9);
    std::vector<kvo::net::Socket> silent;
    for (std::size_t i = 0; i < 2 * ACCEPTED_CONNECTION_LIMIT; ++i) {
        silent.push_back(connectTo(PORT_DATA));
        // The in-use count grows by one per connection up to ACCEPTED_CONNECTION_LIMIT, then stays
        // there as each newer connection displaces the oldest.
        ASSERT_TRUE(waitUntil([&] { return core().acceptedInUse() == int(std::min(i + 1, ACCEPTED_CONNECTION_LIMIT)); }))
            << "connection " << i;
    }
    EXPECT_LE(core().acceptedNodeCount(), ACCEPTED_CONNECTION_LIMIT);
    EXPECT_TRUE(waitUntil([&] {
        uint8_t byte = 0;
        // A readable socket whose receive returns 0 was closed by the other side.
        return silent.front().waitReadable(nullptr, 0) == kvo::net::WaitResult::Ready && silent.front().receive(&byte, 1) == 0;
    })) << "the oldest was closed";

    kvo::net::Socket asking = connectTo(PORT_DATA);
    const auto request = identityCommand(CTRL_CONNECT_REQUEST, "Bob", "bob");
    ASSERT_TRUE(asking.sendAll(request.data(), request.size(), 1000));
    ASSERT_TRUE(waitUntil([&] { return !host.got().empty(); }));
    // The newest connection, opened after the cap was passed, still gets its request read and
    // dispatched.
    EXPECT_EQ(host.got().back().packet, request);
    EXPECT_LE(core().acceptedNodeCount(), ACCEPTED_CONNECTION_LIMIT);
}
