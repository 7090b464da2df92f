#pragma once
// The readers of the peer kernel's sockets on ports 10010 and 10011 that are not accepted
// connections: the two UDP sockets and each slot's TCP data and voice connection. Each reader
// owns a thread that blocks until its socket is readable (or it is told to stop), reads, cuts
// TCP streams into packets and hands every packet to the receive dispatch.
#include "kvo/net.h"
#include "wire/peer_protocol.h"
#include "queues/tcp_stream_buffer.h"
#include "threads/work_signal.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <thread>

namespace kvo::peer {

// The descriptor of an accepted connection that travels with what was read from it. Readers
// that are not accepted connections hand over an empty one (node -1).
struct AcceptedConn {
    std::string address;
    int node = -1;
    bool accepted() const { return node >= 0; }
};

enum class Port { Data, Voice };

// What the sockets need of the rest of the kernel.
class SocketHost {
public:
    virtual ~SocketHost() = default;
    // One packet as received (a datagram, or one packet cut from a stream) for the data or voice
    // dispatch.
    // slotHint is the reader's slot for a slot's TCP connection, -1 otherwise.
    virtual void dispatch(Port port, std::span<const uint8_t> packet, const std::string& source, const AcceptedConn& conn,
                          int slotHint) = 0;
    // The slot's current address text (the source of what its TCP connections deliver).
    virtual std::string slotAddress(int slot) = 0;
    // The peer closed the slot's TCP data connection while the kernel was not closing it.
    virtual void reportPeerLost(int slot) = 0;
};

// A slot's TCP data or voice connection. The socket is reference-counted and guarded by the
// reader's lock, so a sender that took it keeps writing to that connection (or failing), never
// to a descriptor number the system gave to another socket after a close. Writes go through
// send(), which serialises the main sender with the commands written directly.
// The size on the wire of the packet at the front of buffer, as its length field gives it.
std::size_t packetSizeOf(std::span<const uint8_t> buffer);

class CCoreWndReadTcp {
public:
    CCoreWndReadTcp(SocketHost& host, int slot, Port port);
    ~CCoreWndReadTcp();
    CCoreWndReadTcp(const CCoreWndReadTcp&) = delete;
    CCoreWndReadTcp& operator=(const CCoreWndReadTcp&) = delete;

    // Takes the connection over (shutting down one it held) and starts reading it. seed holds
    // bytes already read from the connection that no packet has taken yet.
    void Attach(net::Socket socket, const CTcpStreamBuffer* seed = nullptr);
    // Marks the close as the kernel's own (never reported as a loss), shuts the connection down
    // and stops the reader. Returns 1 when there was a connection.
    int Close();

    bool hasSocket() const;
    net::SharedSocket socket() const;
    // Writes one whole packet; false when there is no connection or the bounded send failed.
    bool send(const void* data, std::size_t length, uint32_t boundMs);

    int slot() const { return slot_; }
    Port port() const { return port_; }

private:
    void run(net::SharedSocket socket);
    void stopThread();

    SocketHost& host_;
    const int slot_;
    const Port port_;
    mutable std::mutex lock_; // the slot's lock over socket_ and closing_
    std::mutex sendLock_;
    std::mutex lifeLock_; // serialises Attach and Close
    net::SharedSocket socket_;
    bool closing_ = false;
    CTcpStreamBuffer assembler_;
    net::WakeEvent stop_;
    std::thread thread_;
};

// The UDP socket of the data or voice port and its reader.
class CCoreWndReadUdp {
public:
    CCoreWndReadUdp(SocketHost& host, Port port);
    ~CCoreWndReadUdp();
    CCoreWndReadUdp(const CCoreWndReadUdp&) = delete;
    CCoreWndReadUdp& operator=(const CCoreWndReadUdp&) = delete;

    // Binds the port and starts reading; false leaves the window without a socket.
    bool Open(uint16_t port);
    void Close();
    net::SharedSocket socket() const;
    bool sendTo(const void* data, std::size_t length, const net::Address& to);

private:
    void run(net::SharedSocket socket);

    SocketHost& host_;
    const Port port_;
    mutable std::mutex lock_;
    net::SharedSocket socket_;
    net::WakeEvent wake_;
    WorkSignal stop_;
    std::thread thread_;
};

} // namespace kvo::peer
