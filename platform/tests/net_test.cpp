/*
 * Tests the socket layer over loopback: parsing and resolving addresses, TCP and UDP traffic,
 * binding to the address named by $KAVUNO_BIND_ADDRESS, timed sends and waits that a WakeEvent can
 * cut short, and socket notices delivered as window messages. reachable() turns a bound socket's
 * local address into one a peer can connect to. TcpPair builds the listener and connected client
 * and server that several tests start from. Each test owns its sockets, and the environment
 * variable is set only inside ScopedEnv scopes.
 */
#include "kvo/net.h"

#include "kvo/testing/event_loop.h"
#include "kvo/testing/scoped_env.h"
#include "kvo/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <cerrno>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace kvo::net {
namespace {

constexpr uint32_t kLoopback = 0x7F000001;

TEST(NetAddress, ParsesDottedQuadsWithOptionalPort)
{
    // The second argument to parse, 4000, is the port used when the text has none. expected is
    // nullopt wherever parse must reject: a missing octet, an empty port, port 0, a port over
    // 65535, trailing junk, an octet over 255 or a host name.
    struct Case {
        const char* text;
        std::optional<Address> expected;
    } cases[] = {
        {"127.0.0.1", Address{kLoopback, 4000}},
        {"127.0.0.1:4001", Address{kLoopback, 4001}},
        {" 10.1.2.3:80 ", Address{0x0A010203, 80}},
        {"", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1.2.3.4:", std::nullopt},
        {"1.2.3.4:0", std::nullopt},
        {"1.2.3.4:65536", std::nullopt},
        {"1.2.3.4:80x", std::nullopt},
        {"1.2.3.256", std::nullopt},
        {"localhost:80", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Address::parse(c.text, 4000), c.expected);
    }
    EXPECT_EQ((Address{0x0A010203, 1}.ipText()), "10.1.2.3");
    // resolve accepts host names, unlike parse, which rejects "localhost:80" above.
    EXPECT_EQ(resolve("localhost:4001", 4000), (Address{kLoopback, 4001}));
    EXPECT_EQ(resolve("127.0.0.1", 4000), (Address{kLoopback, 4000}));
}

// Where a peer reaches a bound socket: the address it is bound to ($KAVUNO_BIND_ADDRESS), or
// loopback when it is bound to every address.
Address reachable(const Socket& bound)
{
    const std::optional<Address> local = bound.localAddress();
    // A socket whose local address cannot be read yields a default Address.
    if (!local)
        return {};
    return {local->ip != 0 ? local->ip : kLoopback, local->port};
}

// A listener on the bind address and a connected pair. The connection is taken only once it is
// waiting: a client that did not get through leaves the pair unconnected instead of blocking
// the test in accept().
struct TcpPair {
    Socket listener = Socket::tcp();
    Socket client = Socket::tcp();
    // Stays invalid until the constructor accepts a connection, which is what connected() reports.
    Socket server;
    Address listening;

    TcpPair()
    {
        // Port 0 lets the system pick a free port, which reachable() then reads back.
        EXPECT_TRUE(listener.bindLocal(0));
        EXPECT_TRUE(listener.listen(8));
        listening = reachable(listener);
        EXPECT_TRUE(client.connect(listening, 10000)) << listening.ipText() << ":" << listening.port;
        // Any result other than Ready, such as a timeout after 10000 ms, skips accept(), so server
        // stays invalid.
        if (listener.waitReadable(nullptr, 10000) == WaitResult::Ready)
            server = listener.accept();
        EXPECT_TRUE(server.valid()) << "no connection came in";
    }
    bool connected() const { return server.valid(); }
};

TEST(NetSocket, TcpCarriesEveryByteOverLoopback)
{
    TcpPair pair;
    ASSERT_TRUE(pair.connected());
    // 1 MiB filled with the repeating byte pattern i * 7, so a lost, duplicated or reordered chunk
    // makes the comparison fail.
    std::vector<char> sent(1 << 20);
    for (size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<char>(i * 7);
    // The send runs on its own thread because 1 MiB cannot fit in the socket buffers while nobody
    // reads, and the main thread is the reader.
    std::thread writer([&] { EXPECT_TRUE(pair.client.sendAll(sent.data(), sent.size(), 10000)); });
    std::vector<char> received;
    char buffer[8192];
    while (received.size() < sent.size()) {
        // Each call returns at most 8192 bytes, and 0 (end of stream) or an error before
        // everything arrived fails the test.
        const ssize_t n = pair.server.receive(buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        received.insert(received.end(), buffer, buffer + n);
    }
    writer.join();
    EXPECT_EQ(received, sent);

    pair.client.close();
    // After the client closes, a receive returns 0, the orderly end of stream.
    EXPECT_EQ(pair.server.receive(buffer, sizeof buffer), 0);
    // The first write after the peer closed may still be accepted locally, so success is allowed
    // as well as the two errors.
    EXPECT_TRUE(pair.server.sendAll("x", 1, 1000) || errno == EPIPE || errno == ECONNRESET); // never SIGPIPE
}

TEST(NetSocket, FailuresAreReportedNotWaitedOut)
{
    Socket unused = Socket::tcp();
    ASSERT_TRUE(unused.bindLocal(0));
    // Binding and then closing leaves a port that nothing listens on, so the connect is refused.
    const Address closedPort{kLoopback, unused.localAddress()->port};
    unused.close();
    Socket client = Socket::tcp();
    EXPECT_FALSE(client.connect(closedPort, 10000));

    // A peer that never reads: the sender gives up once a wait for room runs out.
    TcpPair pair;
    ASSERT_TRUE(pair.connected());
    const int small = 4096;
    // Both buffers are shrunk so that 8 MiB cannot be absorbed and the sender must wait for room.
    setsockopt(pair.client.fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(pair.server.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    std::vector<char> big(8 << 20);
    size_t written = 0;
    // The 50 ms limit applies to each wait for room, and written reports the partial progress made
    // before giving up.
    EXPECT_FALSE(pair.client.sendAll(big.data(), big.size(), 50, &written));
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, big.size());
}

TEST(NetSocket, UdpDatagramsCarryTheirSender)
{
    Socket receiver = Socket::udp();
    Socket sender = Socket::udp();
    ASSERT_TRUE(receiver.bindLocal(0));
    ASSERT_TRUE(sender.bindLocal(0));
    ASSERT_TRUE(sender.sendTo("hello", 5, reachable(receiver)));
    char buffer[64];
    Address from;
    // Waiting first keeps receiveFrom from blocking the test if the datagram was lost.
    ASSERT_EQ(receiver.waitReadable(nullptr, 10000), WaitResult::Ready) << "the datagram did not come";
    ASSERT_EQ(receiver.receiveFrom(buffer, sizeof buffer, &from), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_EQ(from.port, sender.localAddress()->port);
}

TEST(NetSocket, EverySocketBindsToTheConfiguredAddress)
{
    test::ScopedEnv bind("KAVUNO_BIND_ADDRESS", "127.0.0.2");
    EXPECT_EQ(bindAddress(), 0x7F000002u);

    Socket udp = Socket::udp();
    ASSERT_TRUE(udp.bindLocal(0));
    EXPECT_EQ(udp.localAddress()->ip, 0x7F000002u);

    Socket listener = Socket::tcp();
    ASSERT_TRUE(listener.bindLocal(0));
    ASSERT_TRUE(listener.listen(4));
    Socket client = Socket::tcp();
    ASSERT_TRUE(client.connect(Address{0x7F000002, listener.localAddress()->port}, 10000));
    Address peer;
    Socket accepted = listener.accept(&peer);
    ASSERT_TRUE(accepted.valid());
    EXPECT_EQ(peer.ip, 0x7F000002u);

    test::ScopedEnv bad("KAVUNO_BIND_ADDRESS", "not-an-address");
    // Text that does not parse falls back to 0, every address.
    EXPECT_EQ(bindAddress(), 0u);
}

TEST(NetSocket, WaitReadableSeesDataWakeAndTimeout)
{
    TcpPair pair;
    ASSERT_TRUE(pair.connected());
    WakeEvent wake;
    // A timeout of 0 returns at once when there is neither data nor a signal.
    EXPECT_EQ(pair.server.waitReadable(&wake, 0), WaitResult::Timeout);

    std::thread waker([&] { wake.signal(); });
    // -1 waits without limit and returns as soon as another thread signals the event.
    EXPECT_EQ(pair.server.waitReadable(&wake, -1), WaitResult::Woken);
    waker.join();
    // Waiting leaves the event signalled; only reset() clears it.
    EXPECT_TRUE(wake.isSignalled());
    wake.reset();
    EXPECT_FALSE(wake.isSignalled());

    ASSERT_TRUE(pair.client.sendAll("x", 1, 1000));
    // With the event reset, the pending byte makes the wait return Ready.
    EXPECT_EQ(pair.server.waitReadable(&wake, -1), WaitResult::Ready);
    wake.signal();
    EXPECT_EQ(pair.server.waitReadable(&wake, -1), WaitResult::Woken); // a stop request wins
}

constexpr uint32_t WM_SOCKET_EVENT = 0x815F;

// Accepts, reads and closes as the notices come, the way the kernel's listener windows do.
class SocketWindow : public HiddenWindow {
public:
    intptr_t onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        if (message != WM_SOCKET_EVENT)
            return 0;
        // The low 16 bits of lParam name the event; the high 16 bits carry an error code, as the
        // reset test checks.
        const unsigned event = static_cast<unsigned>(lParam) & 0xFFFF;
        events.push_back(event);
        if (event == FD_ACCEPT) {
            EXPECT_EQ(static_cast<int>(wParam), listener->fd());
            accepted = listener->accept();
            // The accepted socket reports its reads and close through the same window and message
            // number as the listener.
            EXPECT_TRUE(selectToWindow(accepted, hwnd(), WM_SOCKET_EVENT, FD_READ | FD_CLOSE));
        } else if (event == FD_READ) {
            EXPECT_EQ(static_cast<int>(wParam), accepted.fd());
            char buffer[2]; // small on purpose: what is left is told again
            const ssize_t n = accepted.receive(buffer, sizeof buffer);
            if (n > 0)
                data.append(buffer, static_cast<size_t>(n));
        } else if (event == FD_CLOSE) {
            accepted.close();
        }
        return 0;
    }
    // Set by the test before notices start; the window does not own it.
    Socket* listener = nullptr;
    Socket accepted;
    std::vector<unsigned> events;
    std::string data;
};

TEST(NetSelect, NoticesArriveAsWindowMessages)
{
    Socket listener = Socket::tcp();
    ASSERT_TRUE(listener.bindLocal(0));
    ASSERT_TRUE(listener.listen(8));
    SocketWindow window;
    window.listener = &listener;
    // Only FD_ACCEPT is asked for on the listener; reads are watched on the accepted socket.
    ASSERT_TRUE(selectToWindow(listener, window.hwnd(), WM_SOCKET_EVENT, FD_ACCEPT));

    Socket client = Socket::tcp();
    ASSERT_TRUE(client.connect(reachable(listener), 10000));
    // Notices arrive as window messages, so each step waits until the window has handled them.
    ASSERT_TRUE(test::waitUntil([&] { return window.accepted.valid(); }));
    ASSERT_TRUE(client.sendAll("hello", 5, 1000));
    ASSERT_TRUE(test::waitUntil([&] { return window.data == "hello"; }));
    client.close();
    ASSERT_TRUE(test::waitUntil([&] { return !window.events.empty() && window.events.back() == FD_CLOSE; }));

    EXPECT_EQ(window.events.front(), FD_ACCEPT);
    EXPECT_EQ(std::count(window.events.begin(), window.events.end(), FD_READ), 3); // 2 + 2 + 1 bytes
    EXPECT_EQ(std::count(window.events.begin(), window.events.end(), FD_CLOSE), 1);

    // An empty event mask stops the notices and still succeeds, while a null window handle is
    // refused.
    EXPECT_TRUE(selectToWindow(listener, window.hwnd(), WM_SOCKET_EVENT, 0));
    EXPECT_FALSE(selectToWindow(listener, 0, WM_SOCKET_EVENT, FD_ACCEPT));
}

TEST(NetSelect, AResetConnectionClosesWithItsError)
{
    struct LastNotice : HiddenWindow {
        intptr_t onMessage(uint32_t, uintptr_t, intptr_t lParam) override
        {
            last = lParam;
            return 0;
        }
        intptr_t last = 0;
    } window;
    TcpPair pair;
    ASSERT_TRUE(pair.connected());
    ASSERT_TRUE(selectToWindow(pair.server, window.hwnd(), WM_SOCKET_EVENT, FD_READ | FD_CLOSE));
    // Linger on with a zero timeout makes close() abort the connection instead of ending it in
    // order.
    const linger abort{1, 0};
    setsockopt(pair.client.fd(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    pair.client.close(); // sends a reset
    ASSERT_TRUE(test::waitUntil([&] { return window.last != 0; }));
    EXPECT_EQ(window.last & 0xFFFF, FD_CLOSE);
    // The reset is reported in the high 16 bits of the same FD_CLOSE notice.
    EXPECT_EQ(window.last >> 16, ECONNRESET);
}

TEST(NetSocket, NoDelayIsInheritedByAcceptedConnections)
{
    Socket listener = Socket::tcp();
    // The option is set on the listener before binding, and the test then checks the accepted
    // socket's TCP_NODELAY with getsockopt.
    ASSERT_TRUE(listener.setNoDelay(true));
    ASSERT_TRUE(listener.bindLocal(0));
    ASSERT_TRUE(listener.listen(4));
    Socket client = Socket::tcp();
    ASSERT_TRUE(client.connect(reachable(listener), 10000));
    Socket accepted = listener.accept();
    ASSERT_TRUE(accepted.valid());
    int value = 0;
    socklen_t size = sizeof value;
    ASSERT_EQ(getsockopt(accepted.fd(), IPPROTO_TCP, TCP_NODELAY, &value, &size), 0);
    EXPECT_NE(value, 0);
    // A default-constructed Socket has no descriptor, so setting the option fails.
    EXPECT_FALSE(Socket().setNoDelay(true));
}

} // namespace
} // namespace kvo::net
