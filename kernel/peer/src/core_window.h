#pragma once
// The core network window: the peer kernel's sockets on ports 10010 and 10011. It listens for
// TCP connections on both ports (listening and accepting run on the window's thread, socket
// notices arriving as window messages), keeps the accepted connections that no slot owns yet,
// holds the two UDP sockets, and each slot's TCP data and voice connection with its reader.
#include "kvo/net.h"
#include "kvo/window.h"
#include "wire/peer_protocol.h"
#include "transport/socket_readers.h"
#include "queues/tcp_stream_buffer.h"
#include "transport/receive_dispatcher.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kvo::peer {

inline constexpr int CHILD_ID_CORE_WND = 200002;
inline constexpr int CHILD_ID_LISTEN_TCP = 200005;
inline constexpr int CHILD_ID_ACCEPT_TCP = 200006;

inline constexpr uint32_t WM_COREWND_SOCKET_EVENT = 33119;
inline constexpr uint32_t WM_COREWND_ACCEPTED_CLOSED = 33120; // lParam: the node

inline constexpr int LISTEN_BACKLOG = 900;

class CCoreWnd;

// A TCP listener on the data (kind 0) or voice (kind 1) port.
class CCoreWndListenTcp : public HiddenWindow {
public:
    CCoreWndListenTcp(CCoreWnd& owner, Port kind);
    ~CCoreWndListenTcp() override;
    // Binds and listens; false leaves the listener without a socket (the port then neither
    // listens nor accepts), which does not fail the core window.
    bool Listen(uint16_t port);
    bool listening() const { return socket_.valid(); }
    intptr_t onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

private:
    CCoreWnd& owner_;
    const Port kind_;
    net::Socket socket_;
};

// An accepted TCP connection that no slot owns yet. Its reads go through a stream assembler
// like a slot's connection, so a request that arrives in pieces, or together with what follows
// it, is handed over whole and nothing behind it is lost.
class CCoreWndAcceptTcp : public HiddenWindow {
public:
    CCoreWndAcceptTcp(CCoreWnd& owner, Port kind, int node, std::string address, net::Socket socket);
    ~CCoreWndAcceptTcp() override;
    intptr_t onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    bool hasSocket() const { return socket_.valid(); }
    Port kind() const { return kind_; }
    const std::string& address() const { return address_; }
    // Hands the connection and the bytes read but not yet taken over to a slot's reader.
    net::Socket takeSocket(CTcpStreamBuffer& rest);
    // Sends the refusal (command 181) and shuts the connection down; the peer's close follows.
    void Refuse();
    // Write used for answers to a requester that gets no slot.
    bool send(const void* data, std::size_t length);

private:
    // One receive; its bytes go through the assembler to the dispatch. Returns what the
    // receive returned (0 at the peer's close, -1 when nothing was waiting or it failed).
    ssize_t readOnce();
    void closed();

    CCoreWnd& owner_;
    const Port kind_;
    const int node_;
    const std::string address_;
    net::Socket socket_;
    CTcpStreamBuffer assembler_;
    bool refused_ = false;
};

// Accepted connections that no slot owns yet, at most: a peer's request comes as soon as its
// connection stands, so when one more arrives the one accepted longest ago gives way (closed
// unanswered; a peer that still wants the connection connects again).
inline constexpr std::size_t ACCEPTED_CONNECTION_LIMIT = 64;

class CCoreWnd : public HiddenWindow, public AcceptedLinks {
public:
    CCoreWnd(SocketHost& host, KvoHWnd parent);
    ~CCoreWnd() override;

    // Creates the listeners, the UDP sockets and the readers. A socket that cannot be set up
    // is left out; Create itself fails only when a window cannot be made.
    bool Create();
    intptr_t onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    // Any thread.
    void AttachDataTcp(int slot, net::Socket socket, const CTcpStreamBuffer* seed = nullptr);
    int CloseDataTcp(int slot);
    void AttachVoiceTcp(int slot, net::Socket socket, const CTcpStreamBuffer* seed = nullptr);
    int CloseVoiceTcp(int slot);
    CCoreWndReadTcp* dataReader(int slot);
    CCoreWndReadTcp* voiceReader(int slot);
    CCoreWndReadUdp& udpData() { return udpData_; }
    CCoreWndReadUdp& udpVoice() { return udpVoice_; }

    // Window thread (the dispatch of accepted connections runs there).
    // The accepted connection of node becomes the slot's data or voice connection: its socket
    // and unread bytes go to that slot's reader, and its window is dropped without closing it.
    bool AdoptAccepted(int node, int slot) override;
    void RefuseAccepted(int node) override;
    // Writes on an accepted connection (the answers 6, 7 and 10 to a requester over TCP).
    bool SendOnAccepted(int node, const void* data, std::size_t length) override;
    bool voiceConnected(int slot) override;
    bool acceptedFrom(int node, const std::string& address) override;

    // Called by the listener and the accepted connections.
    void AddAccepted(Port kind, const std::string& address, net::Socket socket);
    SocketHost& host() { return host_; }

    // Introspection for tests.
    std::size_t acceptedNodeCount();
    int acceptedInUse();
    bool listening(Port kind) const;

private:
    struct Node {
        bool used = false;
        uint64_t order = 0; // when it was accepted
        std::unique_ptr<CCoreWndAcceptTcp> conn;
    };
    void releaseNode(int node);

    SocketHost& host_;
    std::unique_ptr<CCoreWndListenTcp> dataListener_, voiceListener_;
    std::array<std::unique_ptr<CCoreWndReadTcp>, SLOT_COUNT> dataReaders_, voiceReaders_;
    CCoreWndReadUdp udpData_, udpVoice_;
    std::mutex nodesLock_;
    std::vector<Node> nodes_;
    uint64_t nextOrder_ = 0;
    // Windows whose connection was handed on while they were handling a message; they are
    // destroyed from the window's own loop afterwards.
    std::vector<std::unique_ptr<CCoreWndAcceptTcp>> retired_;
};

} // namespace kvo::peer
