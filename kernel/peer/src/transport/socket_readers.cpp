#include "transport/socket_readers.h"

#include "kvo/bounded_stream.h"
#include "peer_intervals.h"

#include <cerrno>
#include <vector>
#include "kvo/thread_name.h"

namespace kvo::peer {

namespace {
// Datagrams taken in one wake at most, so that a stop request is seen under any flood.
constexpr int UDP_DRAIN_LIMIT = 4096;
} // namespace

std::size_t packetSizeOf(std::span<const uint8_t> buffer)
{
    BoundedReader head(buffer);
    head.skip(4);
    const int32_t length = head.i32();
    if (!head.ok() || length < 0 || std::size_t(length) > buffer.size() - PACKET_HEAD_SIZE)
        return 0;
    return PACKET_HEAD_SIZE + std::size_t(length);
}

CCoreWndReadTcp::CCoreWndReadTcp(SocketHost& host, int slot, Port port) : host_(host), slot_(slot), port_(port) {}

CCoreWndReadTcp::~CCoreWndReadTcp()
{
    Close();
}

void CCoreWndReadTcp::stopThread()
{
    if (!thread_.joinable())
        return;
    if (thread_.get_id() == std::this_thread::get_id()) {
        // The reader itself never attaches or closes its own connection; should it ever, it
        // must not wait for its own end.
        thread_.detach();
        return;
    }
    stop_.signal();
    thread_.join();
}

void CCoreWndReadTcp::Attach(net::Socket socket, const CTcpStreamBuffer* seed)
{
    std::lock_guard life(lifeLock_);
    stopThread();
    auto shared = std::make_shared<net::Socket>(std::move(socket));
    net::SharedSocket previous;
    {
        std::lock_guard lock(lock_);
        previous = std::move(socket_);
        socket_ = shared;
        closing_ = false;
    }
    if (previous)
        previous->shutdownBoth();
    assembler_ = seed ? *seed : CTcpStreamBuffer{};
    stop_.reset();
    thread_ = std::thread([this, shared] {
        kvo::nameThisThread("kvo-tcp-rx");
        run(shared);
    });
}

int CCoreWndReadTcp::Close()
{
    std::lock_guard life(lifeLock_);
    net::SharedSocket held;
    {
        std::lock_guard lock(lock_);
        closing_ = true;
        held = socket_;
    }
    if (held)
        held->shutdownBoth();
    stopThread();
    {
        std::lock_guard lock(lock_);
        socket_.reset();
    }
    return held ? 1 : 0;
}

bool CCoreWndReadTcp::hasSocket() const
{
    std::lock_guard lock(lock_);
    return socket_ != nullptr;
}

net::SharedSocket CCoreWndReadTcp::socket() const
{
    std::lock_guard lock(lock_);
    return socket_;
}

bool CCoreWndReadTcp::send(const void* data, std::size_t length, uint32_t boundMs)
{
    const net::SharedSocket s = socket();
    if (!s)
        return false;
    std::lock_guard sending(sendLock_);
    if (s->sendAll(data, length, boundMs))
        return true;
    // A write that could not finish in time may have left part of a packet on the stream, and
    // the peer would read everything after it out of step: give the connection up instead.
    s->shutdownBoth();
    return false;
}

void CCoreWndReadTcp::run(net::SharedSocket socket)
{
    std::vector<uint8_t> in(PACKET_MAX_SIZE), out(PACKET_MAX_SIZE);
    // Hands over every whole packet buffered, those of a seed included.
    auto handOver = [&] {
        for (;;) {
            std::fill(out.begin(), out.end(), uint8_t(0));
            if (!assembler_.Extract(out.data()))
                return;
            const std::span<const uint8_t> packet(out.data(), packetSizeOf(out));
            host_.dispatch(port_, packet, host_.slotAddress(slot_), AcceptedConn{}, slot_);
        }
    };
    handOver();
    for (;;) {
        const net::WaitResult ready = socket->waitReadable(&stop_, -1);
        if (ready == net::WaitResult::Woken)
            return;
        if (ready == net::WaitResult::Timeout)
            continue;
        ssize_t n = -1;
        if (ready == net::WaitResult::Ready)
            n = socket->receive(in.data(), in.size());
        if (n > 0) {
            assembler_.Append(in.data(), int(n));
            handOver();
            continue;
        }
        if (n < 0 && ready == net::WaitResult::Ready && (errno == EINTR || errno == EAGAIN))
            continue;
        // Orderly close or a broken connection; everything before it has been handed over.
        bool report = false;
        {
            std::lock_guard lock(lock_);
            if (socket_ == socket) {
                socket_.reset();
                report = !closing_ && port_ == Port::Data;
            }
        }
        if (report)
            host_.reportPeerLost(slot_);
        return;
    }
}

CCoreWndReadUdp::CCoreWndReadUdp(SocketHost& host, Port port) : host_(host), port_(port) {}

CCoreWndReadUdp::~CCoreWndReadUdp()
{
    Close();
}

bool CCoreWndReadUdp::Open(uint16_t port)
{
    Close();
    auto s = std::make_shared<net::Socket>(net::Socket::udp());
    if (!s->valid() || !s->bindLocal(port))
        return false;
    {
        std::lock_guard lock(lock_);
        socket_ = s;
    }
    stop_.restart();
    wake_.reset();
    thread_ = std::thread([this, s] {
        kvo::nameThisThread("kvo-udp-rx");
        run(s);
    });
    return true;
}

void CCoreWndReadUdp::Close()
{
    stop_.stop();
    wake_.signal();
    if (thread_.joinable())
        thread_.join();
    std::lock_guard lock(lock_);
    socket_.reset();
}

net::SharedSocket CCoreWndReadUdp::socket() const
{
    std::lock_guard lock(lock_);
    return socket_;
}

bool CCoreWndReadUdp::sendTo(const void* data, std::size_t length, const net::Address& to)
{
    const net::SharedSocket s = socket();
    return s && s->sendTo(data, length, to);
}

void CCoreWndReadUdp::run(net::SharedSocket socket)
{
    // One byte more than the largest packet, so that a longer datagram shows itself and is
    // dropped instead of being handed over cut.
    std::vector<uint8_t> in(PACKET_MAX_SIZE + 1);
    for (;;) {
        const net::WaitResult ready = socket->waitReadable(&wake_, -1);
        if (ready == net::WaitResult::Woken || stop_.stopped())
            return;
        if (ready != net::WaitResult::Ready) {
            if (!stop_.pause(50))
                return;
            continue;
        }
        // Everything the socket holds is taken at each wake, in the order it came: taking one
        // datagram per pause would let anyone who sends a few hundred a second fill the
        // buffer, and the peers' own datagrams would be dropped by the system.
        for (int taken = 0; taken < UDP_DRAIN_LIMIT; ++taken) {
            if (taken > 0 && socket->waitReadable(&wake_, 0) != net::WaitResult::Ready)
                break;
            net::Address from;
            const ssize_t n = socket->receiveFrom(in.data(), in.size(), &from);
            if (n < 0)
                break;
            if (n > 0 && std::size_t(n) <= PACKET_MAX_SIZE)
                host_.dispatch(port_, std::span<const uint8_t>(in.data(), std::size_t(n)), from.ipText(), AcceptedConn{},
                               -1);
        }
        if (!stop_.pause(intervalMs(kUdpReaderPause)))
            return;
    }
}

} // namespace kvo::peer
