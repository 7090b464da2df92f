/*
 * Turns socket notices into window messages: each listener accepts one waiting connection per
 * notice and hands it to the core window, which keeps it as a numbered node with its own hidden
 * window. That window reads non-blocking, assembles whole packets and passes each to the host's
 * dispatch with its node, and the dispatch answers through SendOnAccepted, refuses through
 * RefuseAccepted, or gives the socket and its unread bytes to a slot's reader through
 * AdoptAccepted. A node's window is destroyed only while the core window handles
 * WM_COREWND_ACCEPTED_CLOSED, with nodesLock_ guarding the node table and retired_.
 */
#include "core_window.h"

#include "wire/control_commands.h"
#include "kvo/debug.h"
#include "peer_intervals.h"

#include <cerrno>
#include <tuple>
#include <vector>

namespace kvo::peer {

namespace {

// Answers and refusals on an accepted connection are single small packets; a requester that
// does not read them within this bound loses them.
constexpr uint32_t kAcceptedSendBoundMs = 1000;

// Only the low 16 bits of lParam are kept; they hold the event bits tested against net::FD_ACCEPT,
// FD_READ and FD_CLOSE.
unsigned socketEvent(intptr_t lParam)
{
    return unsigned(lParam) & 0xFFFFu;
}

} // namespace

// ---- listener ----

CCoreWndListenTcp::CCoreWndListenTcp(CCoreWnd& owner, Port kind)
    : HiddenWindow(owner.hwnd(), CHILD_ID_LISTEN_TCP), owner_(owner), kind_(kind)
{
}

CCoreWndListenTcp::~CCoreWndListenTcp()
{
    // The event mask is cleared so that no further notice is posted to this window once it is
    // gone.
    if (socket_.valid())
        net::selectToWindow(socket_, hwnd(), WM_COREWND_SOCKET_EVENT, 0);
}

bool CCoreWndListenTcp::Listen(uint16_t port)
{
    socket_ = net::Socket::tcp();
    // Non-blocking, so that a notice that finds no connection waiting never holds the
    // window's thread in accept.
    if (socket_.valid()) {
        socket_.setNonBlocking(true);
        // Accepted data and voice connections inherit it: control packets must not wait.
        socket_.setNoDelay(true);
        if (socket_.bindLocal(port) && socket_.listen(LISTEN_BACKLOG) &&
            net::selectToWindow(socket_, hwnd(), WM_COREWND_SOCKET_EVENT, net::FD_ACCEPT))
            return true;
    }
    // Any failed step leaves no socket, so listening() reports false and later notices are
    // ignored.
    socket_.close();
    return false;
}

intptr_t CCoreWndListenTcp::onMessage(uint32_t message, uintptr_t, intptr_t lParam)
{
    if (message != WM_COREWND_SOCKET_EVENT || !socket_.valid())
        return 0;
    const unsigned event = socketEvent(lParam);
    if (event & net::FD_ACCEPT) {
        net::Address peer;
        net::Socket accepted = socket_.accept(&peer);
        if (accepted.valid())
            owner_.AddAccepted(kind_, peer.ipText(), std::move(accepted));
    }
    // Nothing here reopens a closed listener; its port accepts no more connections.
    if (event & net::FD_CLOSE) {
        net::selectToWindow(socket_, hwnd(), WM_COREWND_SOCKET_EVENT, 0);
        socket_.close();
    }
    return 0;
}

// ---- accepted connection ----

CCoreWndAcceptTcp::CCoreWndAcceptTcp(CCoreWnd& owner, Port kind, int node, std::string address, net::Socket socket)
    : HiddenWindow(owner.hwnd(), CHILD_ID_ACCEPT_TCP)
    , owner_(owner)
    , kind_(kind)
    , node_(node)
    , address_(std::move(address))
    , socket_(std::move(socket))
{
    if (!socket_.valid())
        return;
    socket_.setNonBlocking(true);
    // If notices cannot be routed here, the connection would never be read, so it is closed and
    // its node reported at once; the posted report is handled later on the window's loop, after
    // AddAccepted has stored this window in the node.
    if (!net::selectToWindow(socket_, hwnd(), WM_COREWND_SOCKET_EVENT, net::FD_READ | net::FD_CLOSE))
        closed();
}

CCoreWndAcceptTcp::~CCoreWndAcceptTcp()
{
    if (socket_.valid())
        net::selectToWindow(socket_, hwnd(), WM_COREWND_SOCKET_EVENT, 0);
}

intptr_t CCoreWndAcceptTcp::onMessage(uint32_t message, uintptr_t, intptr_t lParam)
{
    if (message != WM_COREWND_SOCKET_EVENT || !socket_.valid())
        return 0;
    const unsigned event = socketEvent(lParam);
    if (event & net::FD_CLOSE) {
        // Data that came with the close is handed over before the close is handled.
        while (socket_.valid() && readOnce() > 0) {
        }
        // The dispatch may have adopted the connection during the drain, leaving nothing here to
        // close.
        if (socket_.valid())
            closed();
    } else if (event & net::FD_READ) {
        const ssize_t n = readOnce();
        // A non-blocking receive that finds nothing to read is not an end; a return of 0 (peer
        // closed) or any other error ends the connection.
        const bool nothingWaiting = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
        if (n <= 0 && !nothingWaiting && socket_.valid())
            closed();
    }
    return 0;
}

ssize_t CCoreWndAcceptTcp::readOnce()
{
    std::vector<uint8_t> in(PACKET_MAX_SIZE), out(PACKET_MAX_SIZE);
    const ssize_t n = socket_.receive(in.data(), in.size());
    if (n <= 0)
        return n;
    assembler_.Append(in.data(), int(n));
    // A dispatch may hand the connection to a slot (no socket left here) or refuse it.
    while (socket_.valid() && !refused_) {
        std::fill(out.begin(), out.end(), uint8_t(0));
        // Stops once the assembler holds no whole packet; the partial rest waits for the next
        // receive, or goes to the slot with takeSocket.
        if (!assembler_.Extract(out.data()))
            break;
        const std::span<const uint8_t> packet(out.data(), packetSizeOf(out));
        owner_.host().dispatch(kind_, packet, address_, AcceptedConn{address_, node_}, -1);
    }
    return n;
}

void CCoreWndAcceptTcp::closed()
{
    if (socket_.valid()) {
        net::selectToWindow(socket_, hwnd(), WM_COREWND_SOCKET_EVENT, 0);
        socket_.close();
    }
    // Carries this window's address and its node, so the core window frees the node only while it
    // still holds this very window; a late report for a node that a later connection has already
    // reused is ignored.
    postMessage(owner_.hwnd(), WM_COREWND_ACCEPTED_CLOSED, reinterpret_cast<uintptr_t>(this), node_);
}

net::Socket CCoreWndAcceptTcp::takeSocket(CTcpStreamBuffer& rest)
{
    // Notices stop before the hand-off, so this window no longer reads bytes that now belong to
    // the slot's reader.
    if (socket_.valid())
        net::selectToWindow(socket_, hwnd(), WM_COREWND_SOCKET_EVENT, 0);
    rest = assembler_;
    assembler_ = CTcpStreamBuffer{};
    return std::move(socket_);
}

bool CCoreWndAcceptTcp::send(const void* data, std::size_t length)
{
    return socket_.valid() && !refused_ && socket_.sendAll(data, length, kAcceptedSendBoundMs);
}

void CCoreWndAcceptTcp::Refuse()
{
    if (!socket_.valid() || refused_)
        return;
    uint8_t packet[PACKET_HEAD_SIZE + 4];
    const std::size_t n = buildBareCommand(packet, 0, CTRL_CONNECTION_REFUSED);
    socket_.sendAll(packet, n, kAcceptedSendBoundMs);
    // Being marked refused stops readOnce from dispatching any further packet and stops send from
    // writing behind the refusal.
    refused_ = true;
    // The peer's close follows and ends the connection here.
    socket_.shutdownBoth();
}

// ---- core window ----

CCoreWnd::CCoreWnd(SocketHost& host, KvoHWnd parent)
    : HiddenWindow(parent, CHILD_ID_CORE_WND), host_(host), udpData_(host, Port::Data), udpVoice_(host, Port::Voice)
{
}

CCoreWnd::~CCoreWnd()
{
    dataListener_.reset();
    voiceListener_.reset();
    udpData_.Close();
    udpVoice_.Close();
    for (int slot = 0; slot < SLOT_COUNT; ++slot) {
        voiceReaders_[slot].reset();
        dataReaders_[slot].reset();
    }
    std::lock_guard lock(nodesLock_);
    nodes_.clear();
    retired_.clear();
}

bool CCoreWnd::Create()
{
    if (!hwnd())
        return false;
    dataListener_ = std::make_unique<CCoreWndListenTcp>(*this, Port::Data);
    voiceListener_ = std::make_unique<CCoreWndListenTcp>(*this, Port::Voice);
    if (!dataListener_->hwnd() || !voiceListener_->hwnd())
        return false;
    // Without its ports the program hears no peer at all (another program on the same address
    // may hold them): say so, for nothing else will.
    for (const auto& [open, what, port] : {std::tuple{dataListener_->Listen(PORT_DATA), "TCP", PORT_DATA},
                                           std::tuple{voiceListener_->Listen(PORT_VOICE), "TCP", PORT_VOICE},
                                           std::tuple{udpData_.Open(PORT_DATA), "UDP", PORT_DATA},
                                           std::tuple{udpVoice_.Open(PORT_VOICE), "UDP", PORT_VOICE}})
        if (!open)
            debugOutput("kvoCKernel: the %s port %d could not be opened: no peer reaches us on it\n", what, int(port));
    for (int slot = 0; slot < SLOT_COUNT; ++slot) {
        voiceReaders_[slot] = std::make_unique<CCoreWndReadTcp>(host_, slot, Port::Voice);
        dataReaders_[slot] = std::make_unique<CCoreWndReadTcp>(host_, slot, Port::Data);
    }
    std::lock_guard lock(nodesLock_);
    // The node table starts with one free node, so the first accepted connection takes index 0
    // without growing it.
    nodes_.resize(1);
    return true;
}

bool CCoreWnd::listening(Port kind) const
{
    const auto& l = kind == Port::Data ? dataListener_ : voiceListener_;
    return l && l->listening();
}

CCoreWndReadTcp* CCoreWnd::dataReader(int slot)
{
    // A slot outside 0 to SLOT_COUNT-1 has no reader, so the Attach calls do nothing with the
    // socket and the Close calls return 0.
    return slot >= 0 && slot < SLOT_COUNT ? dataReaders_[slot].get() : nullptr;
}

CCoreWndReadTcp* CCoreWnd::voiceReader(int slot)
{
    return slot >= 0 && slot < SLOT_COUNT ? voiceReaders_[slot].get() : nullptr;
}

void CCoreWnd::AttachDataTcp(int slot, net::Socket socket, const CTcpStreamBuffer* seed)
{
    if (CCoreWndReadTcp* reader = dataReader(slot))
        reader->Attach(std::move(socket), seed);
}

int CCoreWnd::CloseDataTcp(int slot)
{
    CCoreWndReadTcp* reader = dataReader(slot);
    return reader ? reader->Close() : 0;
}

void CCoreWnd::AttachVoiceTcp(int slot, net::Socket socket, const CTcpStreamBuffer* seed)
{
    if (CCoreWndReadTcp* reader = voiceReader(slot))
        reader->Attach(std::move(socket), seed);
}

int CCoreWnd::CloseVoiceTcp(int slot)
{
    CCoreWndReadTcp* reader = voiceReader(slot);
    return reader ? reader->Close() : 0;
}

intptr_t CCoreWnd::onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (message != WM_COREWND_ACCEPTED_CLOSED)
        return 0;
    // Both holders are declared outside the locked block, so the windows they take are destroyed
    // only after nodesLock_ is released.
    std::unique_ptr<CCoreWndAcceptTcp> gone;
    std::vector<std::unique_ptr<CCoreWndAcceptTcp>> retired;
    {
        std::lock_guard lock(nodesLock_);
        // Every such message frees all windows retired so far; releaseNode posts one with node -1
        // just for this.
        retired.swap(retired_);
        const int node = int(lParam);
        // Example: node 3 released and then reused by a new connection holds a different window,
        // so the old window's late report for node 3 frees nothing.
        if (node >= 0 && std::size_t(node) < nodes_.size() && nodes_[node].used &&
            reinterpret_cast<uintptr_t>(nodes_[node].conn.get()) == wParam) {
            gone = std::move(nodes_[node].conn);
            nodes_[node].used = false;
        }
    }
    return 0;
}

void CCoreWnd::AddAccepted(Port kind, const std::string& address, net::Socket socket)
{
    // A connection with no peer address, or one that arrives once the window is gone, is dropped
    // and not kept as a node.
    if (address.empty() || !hwnd())
        return;
    std::lock_guard lock(nodesLock_);
    std::size_t inUse = 0;
    int oldest = -1;
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        if (!nodes_[i].used)
            continue;
        ++inUse;
        if (oldest < 0 || nodes_[i].order < nodes_[std::size_t(oldest)].order)
            oldest = int(i);
    }
    // Example: when the table holds exactly 64 used nodes with orders 0 to 63, the node with order
    // 0 is retired, its index is the free one found below, and the new connection takes it with
    // order 64.
    if (inUse >= ACCEPTED_CONNECTION_LIMIT)
        releaseNode(oldest);
    std::size_t node = 0;
    while (node < nodes_.size() && nodes_[node].used)
        ++node;
    // With no free node the table grows by one; nothing here shrinks it, so its size is the most
    // nodes that were ever in use at once.
    if (node == nodes_.size())
        nodes_.emplace_back();
    nodes_[node].used = true;
    nodes_[node].order = nextOrder_++;
    nodes_[node].conn = std::make_unique<CCoreWndAcceptTcp>(*this, kind, int(node), address, std::move(socket));
}

void CCoreWnd::releaseNode(int node)
{
    // The window may be the one whose message is being handled: it is destroyed later from
    // this window's own loop.
    if (node < 0 || std::size_t(node) >= nodes_.size() || !nodes_[node].used)
        return;
    retired_.push_back(std::move(nodes_[node].conn));
    nodes_[node].used = false;
    // wParam 0 and node -1 match no node, so this message only frees the retired windows.
    postMessage(hwnd(), WM_COREWND_ACCEPTED_CLOSED, 0, -1);
}

bool CCoreWnd::AdoptAccepted(int node, int slot)
{
    CTcpStreamBuffer rest;
    net::Socket socket;
    Port kind;
    {
        std::lock_guard lock(nodesLock_);
        // Only a used node whose window still has its socket can be adopted; a node already
        // adopted, closed or freed returns false.
        if (node < 0 || std::size_t(node) >= nodes_.size() || !nodes_[node].used || !nodes_[node].conn ||
            !nodes_[node].conn->hasSocket())
            return false;
        kind = nodes_[node].conn->kind();
        socket = nodes_[node].conn->takeSocket(rest);
        // The node is free after this, and the readOnce loop that called the dispatch finds no
        // socket and stops.
        releaseNode(node);
    }
    // The accepted socket was non-blocking for the window's reads; the slot's reader gets it
    // blocking.
    socket.setNonBlocking(false);
    // Attached after the lock is released, so the reader's work never runs under nodesLock_.
    if (kind == Port::Data)
        AttachDataTcp(slot, std::move(socket), &rest);
    else
        AttachVoiceTcp(slot, std::move(socket), &rest);
    return true;
}

bool CCoreWnd::voiceConnected(int slot)
{
    CCoreWndReadTcp* reader = voiceReader(slot);
    return reader && reader->hasSocket();
}

bool CCoreWnd::acceptedFrom(int node, const std::string& address)
{
    std::lock_guard lock(nodesLock_);
    // Requires a live connection from the same address, so a node that was freed and reused by
    // another peer is not taken for the requester.
    return node >= 0 && std::size_t(node) < nodes_.size() && nodes_[node].used && nodes_[node].conn &&
           nodes_[node].conn->hasSocket() && nodes_[node].conn->address() == address;
}

void CCoreWnd::RefuseAccepted(int node)
{
    std::lock_guard lock(nodesLock_);
    if (node >= 0 && std::size_t(node) < nodes_.size() && nodes_[node].used && nodes_[node].conn)
        nodes_[node].conn->Refuse();
}

bool CCoreWnd::SendOnAccepted(int node, const void* data, std::size_t length)
{
    std::lock_guard lock(nodesLock_);
    return node >= 0 && std::size_t(node) < nodes_.size() && nodes_[node].used && nodes_[node].conn &&
           nodes_[node].conn->send(data, length);
}

std::size_t CCoreWnd::acceptedNodeCount()
{
    std::lock_guard lock(nodesLock_);
    // Free nodes are counted too, so this is the table's size and not the number of open
    // connections.
    return nodes_.size();
}

int CCoreWnd::acceptedInUse()
{
    std::lock_guard lock(nodesLock_);
    int n = 0;
    for (const Node& node : nodes_)
        n += node.used ? 1 : 0;
    return n;
}

} // namespace kvo::peer
