/*
 * Opens and tracks the application-sharing and board channels of each slot, with one
 * CChannelSocket per slot and kind. An incoming connection reaches accepted(), which starts a
 * waiter thread for it. That thread reads the first packet before a deadline, binds the socket to
 * the slot whose user id and address match, and posts a link-ended message to the hidden kernel
 * window; on the window's thread linkEnded then joins the waiter and tells the comm manager.
 * Connect opens outgoing channels. Start must run before connections are taken, and Stop undoes it
 * step by step.
 */
#include "channels/channel_links.h"

#include "channels/channel_acceptor.h"
#include "wire/control_commands.h"
#include "wire/fixed_text.h"
#include "wire/identity_record.h"
#include "kvo/bounded_stream.h"
#include "kvo/debug.h"
#include "kvo/peer_messages.h"
#include "peer_intervals.h"
#include "slots/slot_table.h"
#include "status/peer_notices.h"
#include "wire/wire_packet.h"

#include <chrono>
#include <vector>

namespace kvo::peer {

namespace {

int32_t commandOf(ChannelKind kind)
{
    return kind == ChannelKind::Sharing ? CTRL_AS_CHANNEL_OPEN : CTRL_BOARD_CHANNEL_OPEN;
}

uint16_t portOf(ChannelKind kind)
{
    return kind == ChannelKind::Sharing ? PORT_SHARING : PORT_BOARD;
}

// The relay pairs the channels of two clients by the slot's relay number plus this.
int32_t relayOffsetOf(ChannelKind kind)
{
    return kind == ChannelKind::Sharing ? 2 : 3;
}

} // namespace

// Only the requesting side opens channels, except on a relayed connection (mode 5), where either
// side may.
bool MayOpenChannel(const PeerSlot& s)
{
    return s.inUse && (s.connectMode == 5 || s.requester);
}

std::optional<std::string> ParseChannelFirstPacket(std::span<const uint8_t> packet, ChannelKind kind)
{
    // Accepts only a control packet whose command is the open command of this kind and whose
    // identity names a non-empty user id; anything else gives nullopt.
    const auto view = parsePacket(packet);
    if (!view || view->head.type != PACKET_CONTROL)
        return std::nullopt;
    const auto code = readCommandCode(view->payload);
    if (!code || *code != commandOf(kind))
        return std::nullopt;
    const auto identity = parseIdentity(view->payload);
    if (!identity || identity->userId[0] == 0)
        return std::nullopt;
    return std::string(fieldText(identity->userId));
}

int ChannelFirstPacketSize(std::span<const uint8_t> received)
{
    // Returns 0 while the head is incomplete, meaning read more, and -1 when the head cannot start
    // a channel. Otherwise it returns the whole packet size: a control head with payload length L
    // gives PACKET_HEAD_SIZE + L.
    if (received.size() < PACKET_HEAD_SIZE)
        return 0;
    BoundedReader in(received);
    const PacketHead head = readPacketHead(in);
    if (head.type != PACKET_CONTROL || head.length < int32_t(CONTROL_IDENTITY_MIN)
        || head.length > int32_t(PACKET_MAX_PAYLOAD))
        return -1;
    return int(PACKET_HEAD_SIZE) + head.length;
}

class PeerChannels::KernelWnd final : public HiddenWindow {
public:
    KernelWnd(PeerChannels& channels, KvoHWnd parent) : HiddenWindow(parent, CHILD_ID_KERNEL_WND), channels_(channels) {}
    intptr_t onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        // This runs on the window's thread, so linkEnded and its join happen there and never on
        // the waiter thread that posted the message.
        if (message == WM_KERNELWND_AS_LINK_ENDED)
            channels_.linkEnded(ChannelKind::Sharing, wParam, lParam != 0);
        else if (message == WM_KERNELWND_BOARD_LINK_ENDED)
            channels_.linkEnded(ChannelKind::Board, wParam, lParam != 0);
        return 0;
    }

private:
    PeerChannels& channels_;
};

PeerChannels::Channel::Channel(ChannelKind k) : kind(k)
{
    for (auto& socket : sockets)
        socket = std::make_unique<CChannelSocket>(k == ChannelKind::Board ? BOARD_SEND_TIMEOUT_MS
                                                                           : CHANNEL_RECEIVE_TIMEOUT_MS);
}

PeerChannels::PeerChannels(SlotTable& table, PeerNotices& notices, ChannelAcceptor* sharing, ChannelAcceptor* board)
    : table_(table)
    , notices_(notices)
    , sharingAcceptor_(sharing)
    , boardAcceptor_(board)
{
}

PeerChannels::~PeerChannels()
{
    Stop();
}

bool PeerChannels::Start(KvoHWnd parent)
{
    kernelWnd_ = std::make_unique<KernelWnd>(*this, parent);
    // Without a window nothing could join the waiter threads, so start-up fails before any handler
    // is installed.
    if (!kernelWnd_->hwnd())
        return false;
    window_ = kernelWnd_->hwnd();
    started_ = true;
    for (ChannelKind kind : {ChannelKind::Sharing, ChannelKind::Board}) {
        ChannelAcceptor* acceptor = kind == ChannelKind::Sharing ? sharingAcceptor_ : boardAcceptor_;
        if (acceptor)
            acceptor->setHandler(
                [this, kind](net::Socket socket, const std::string& address) { accepted(kind, std::move(socket), address); });
    }
    return true;
}

void PeerChannels::Stop()
{
    if (!started_)
        return;
    started_ = false;
    // The handlers are removed first so no new waiter starts while the list is emptied; stopping_
    // then ends the waits of those already running.
    for (ChannelAcceptor* acceptor : {sharingAcceptor_, boardAcceptor_})
        if (acceptor)
            acceptor->setHandler(nullptr);
    stopping_.signal();
    for (Channel* channel : {&sharing_, &board_}) {
        std::list<Waiter> waiters;
        {
            std::lock_guard lock(channel->lock);
            // The list is taken out under the lock and joined outside it. A linkEnded that arrives
            // later finds no waiter and joins nothing.
            waiters.swap(channel->waiters);
        }
        // Each waits on stopping_ and ends at once.
        for (Waiter& waiter : waiters) {
            if (waiter.thread.joinable())
                waiter.thread.join();
        }
        for (int slot = 0; slot < SLOT_COUNT; ++slot)
            Close(channel->kind, slot, false);
    }
    window_ = 0;
    kernelWnd_.reset();
}

CChannelSocket* PeerChannels::channel(ChannelKind kind, int slot)
{
    return kvoIsSlot(slot) ? of(kind).sockets[std::size_t(slot)].get() : nullptr;
}

void PeerChannels::storeField(ChannelKind kind, int slot, int fd)
{
    table_.update(slot, [kind, fd](PeerSlot& p) { (kind == ChannelKind::Sharing ? p.sharingSocket : p.boardSocket) = fd; });
}

int PeerChannels::Close(ChannelKind kind, int slot, bool keepBinding)
{
    // Returns 1 only if a bound socket was closed. With keepBinding true the socket is closed but
    // the slot table's socket field is left as it is.
    CChannelSocket* socket = channel(kind, slot);
    if (!socket || !socket->bound())
        return 0;
    socket->Close(keepBinding);
    if (!keepBinding)
        storeField(kind, slot, NO_SOCKET);
    return 1;
}

void PeerChannels::slotReset(int slot)
{
    for (ChannelKind kind : {ChannelKind::Sharing, ChannelKind::Board})
        if (CChannelSocket* socket = channel(kind, slot))
            socket->Close(false);
}

void PeerChannels::accepted(ChannelKind kind, net::Socket socket, const std::string& address)
{
    Channel& channel = of(kind);
    auto shared = std::make_shared<net::Socket>(std::move(socket));
    std::lock_guard lock(channel.lock);
    // After Stop, or once CHANNEL_WAITING_MAX waiters exist, the connection is dropped together
    // with the shared socket when this returns.
    if (!started_ || channel.waiters.size() >= CHANNEL_WAITING_MAX) {
        debugOutput("kvoCKernel: a channel connection from %s was closed: too many wait for their first packet\n",
                    address.c_str());
        return;
    }
    // The thread is stored in its waiter while the lock is held, so linkEnded, which takes the
    // same lock, always finds it to join. If the thread cannot be created, the waiter is removed
    // again.
    Waiter& waiter = channel.waiters.emplace_back();
    waiter.id = nextWaiter_++;
    waiter.socket = shared;
    try {
        waiter.thread = std::thread(&PeerChannels::awaitFirstPacket, this, kind, waiter.id, shared, address);
    } catch (const std::system_error&) {
        channel.waiters.pop_back();
    }
}

void PeerChannels::awaitFirstPacket(ChannelKind kind, uintptr_t id, std::shared_ptr<net::Socket> socket,
                                    std::string address)
{
    std::vector<uint8_t> received(PACKET_MAX_SIZE);
    std::size_t have = 0;
    int needed = 0;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(intervalMs(kChannelFirstPacketWait));
    // The packet may come in pieces; the wait for all of it is bounded as a whole.
    while (needed <= 0 || have < std::size_t(needed)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || socket->waitReadable(&stopping_, int(left.count())) != net::WaitResult::Ready)
            break;
        const ssize_t n = socket->receive(received.data() + have, received.size() - have);
        if (n <= 0)
            break;
        have += std::size_t(n);
        // needed stays 0 until a full head has arrived, and it becomes -1 for a head that cannot
        // open a channel, which ends the loop.
        needed = ChannelFirstPacketSize(std::span<const uint8_t>(received.data(), have));
        if (needed < 0)
            break;
    }
    int slot = -1;
    if (needed > 0 && have >= std::size_t(needed)) {
        const auto userId = ParseChannelFirstPacket(std::span<const uint8_t>(received.data(), std::size_t(needed)), kind);
        if (userId)
            slot = bind(kind, *userId, address, socket);
    }
    if (slot < 0)
        socket->close();
    else if (kind == ChannelKind::Board)
        notices_.notify(notices_.windows().wbrd, WM_WBRDMNGR_BOARD_LINK_UP, slot);
    // Posted whether or not the bind succeeded, carrying the waiter's id and 1 for success, so the
    // window thread can join this thread.
    postIfRegistered(notices_.poster(), window_.load(),
                     kind == ChannelKind::Sharing ? WM_KERNELWND_AS_LINK_ENDED : WM_KERNELWND_BOARD_LINK_ENDED, id,
                     slot >= 0 ? 1 : 0);
}

int PeerChannels::bind(ChannelKind kind, const std::string& userId, const std::string& address,
                       const std::shared_ptr<net::Socket>& socket)
{
    // Every -1 return leaves the socket in its holder for awaitFirstPacket to close.
    const int slot = table_.FindUserId(userId);
    if (!kvoIsSlot(slot))
        return -1;
    const PeerSlot s = table_.slot(slot);
    CChannelSocket* channel = this->channel(kind, slot);
    // Only the peer of the slot may open its channel, and only once.
    if (!s.inUse || fieldText(s.ipAddress) != address || channel->bound())
        return -1;
    // Board operations are small writes that must not wait for the acknowledgement of the
    // previous one.
    if (!socket->setNoDelay(true))
        return -1;
    net::Socket taken;
    // Moving the socket out of the shared holder leaves the waiter's copy empty. From here the
    // CChannelSocket owns the connection, and the number Bind returns is stored in the slot's
    // socket field.
    std::swap(taken, *socket);
    storeField(kind, slot, channel->Bind(std::move(taken)));
    return slot;
}

void PeerChannels::linkEnded(ChannelKind kind, uintptr_t id, bool)
{
    Channel& channel = of(kind);
    std::thread ended;
    {
        std::lock_guard lock(channel.lock);
        // The lookup and the erase run under the lock and the join runs after it. The waiter
        // thread posts as its last step, so it is already ending.
        for (auto it = channel.waiters.begin(); it != channel.waiters.end(); ++it) {
            if (it->id == id) {
                ended = std::move(it->thread);
                channel.waiters.erase(it);
                break;
            }
        }
    }
    if (ended.joinable())
        ended.join();
    // The comm manager is told about failed links as well as successful ones; the success flag is
    // not used here.
    notices_.notify(notices_.windows().comm,
                   kind == ChannelKind::Sharing ? WM_COMMMNGR_AS_LINK_DONE : WM_COMMMNGR_BOARD_LINK_DONE);
}

void PeerChannels::Connect(ChannelKind kind, int slot)
{
    if (!kvoIsSlot(slot))
        return;
    const PeerSlot s = table_.slot(slot);
    if (!MayOpenChannel(s))
        return;
    CChannelSocket* channel = this->channel(kind, slot);
    const std::string_view host = fieldText(s.ipAddress);
    const auto to = net::resolve(host, portOf(kind));
    net::Socket socket = net::Socket::tcp();
    // Any failure here also closes whatever is already bound to this slot's channel and clears its
    // socket field.
    if (!to || !socket.valid() || !socket.connect(*to, intervalMs(kTcpConnectTimeout)) || !socket.setNoDelay(true)) {
        Close(kind, slot, false);
        return;
    }
    storeField(kind, slot, channel->Bind(std::move(socket)));
    std::vector<uint8_t> packet(PACKET_MAX_SIZE);
    std::size_t size;
    // On a relayed slot the first packet is only the 4-byte pairing number: the relay number plus
    // 2 for sharing or plus 3 for board, so relay number 40 opens its board channel as 43.
    // Otherwise it is the identity command that the accepting side checks in
    // ParseChannelFirstPacket.
    if (s.connectMode == 5) {
        BoundedWriter out(packet);
        out.i32(s.relayNumber + relayOffsetOf(kind));
        size = out.size();
    } else {
        size = buildIdentityCommand(packet, slot, commandOf(kind), table_.ownAlias(), table_.selfString());
    }
    int error = 0;
    // The board manager is told of the link once the packet has been handed to Send, whatever
    // error Send reports.
    channel->Send(packet.data(), int(size), &error);
    if (kind == ChannelKind::Board)
        notices_.notify(notices_.windows().wbrd, WM_WBRDMNGR_BOARD_LINK_UP, slot);
}

} // namespace kvo::peer
