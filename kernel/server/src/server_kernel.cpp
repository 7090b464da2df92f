#include "server_kernel.h"

#include "push_routing.h"

#include "kvo/clock.h"
#include "kvo/debug.h"
#include "kvo/net.h"
#include "kvo/program_end.h"
#include "kvo/server_protocol.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

namespace kvo::server {
namespace {

bool postIfRegistered(KvoHWnd window, uint32_t message, intptr_t lParam = 0)
{
    return window != 0 && postMessage(window, message, 0, lParam);
}

const char* lossText(ServerConnection::LossReason reason)
{
    switch (reason) {
    case ServerConnection::LossReason::ClosedByServer: return "closed by the server";
    case ServerConnection::LossReason::ReadError: return "read error";
    case ServerConnection::LossReason::Oversize: return "frame over the size limit";
    case ServerConnection::LossReason::Silence: return "server silent";
    case ServerConnection::LossReason::Overrun: return "more pushes than the user interface takes";
    case ServerConnection::LossReason::SendStalled: return "a send stalled part way";
    }
    return "";
}

} // namespace

// The kernel's hidden window: closing the connection happens on the thread that owns it, as
// the callers expect.
class ServerKernel::CServerKernelWnd final : public HiddenWindow {
public:
    CServerKernelWnd(ServerKernel& kernel, KvoHWnd parent) : HiddenWindow(parent, SKERNEL_WINDOW_ID), kernel_(kernel) {}

    intptr_t onMessage(uint32_t message, uintptr_t, intptr_t lParam) override
    {
        if (message == WM_SKERNEL_DISCONNECT)
            kernel_.closeConnection(static_cast<uint32_t>(lParam));
        return 0;
    }

private:
    ServerKernel& kernel_;
};

ServerKernel::ServerKernel() : connection_(*this) {}

ServerKernel::~ServerKernel() { cleanup(); }

int ServerKernel::startup(KvoHWnd parent)
{
    std::lock_guard lock(lifeMutex_);
    if (window_)
        return ownWindow_ != 0 ? 1 : 0;
    communityManager_ = 0;
    accessoriesManager_ = 0;
    communityQueue_ = std::make_unique<PushQueue>();
    accessoriesQueue_ = std::make_unique<PushQueue>();
    window_ = std::make_unique<CServerKernelWnd>(*this, parent);
    ownWindow_ = window_->hwnd();
    return ownWindow_ != 0 ? 1 : 0;
}

void ServerKernel::cleanup()
{
    std::lock_guard lock(lifeMutex_);
    // The handles go first, so that nothing is posted while the rest is torn down.
    ownWindow_ = 0;
    communityManager_ = 0;
    accessoriesManager_ = 0;
    releasePushWait(true);
    connection_.close();
    exchangeSlot_.fail();
    window_.reset();
    communityQueue_.reset();
    accessoriesQueue_.reset();
}

int ServerKernel::connect(const char* host, char* localAddress)
{
    if (localAddress)
        std::memset(localAddress, 0, LOCAL_ADDRESS_SIZE);
    std::lock_guard lock(lifeMutex_);
    if (!communityQueue_ || !accessoriesQueue_)
        return 0;
    if (connection_.isOpen()) {
        // A connection that is still being used is left alone; one that has ended (the server
        // said so, went silent or dropped it) only waits for the kernel's window to close it.
        if (!connection_.isLost() && !endAnnounced_)
            return 0;
        releasePushWait(true);
        connection_.close();
    }
    releasePushWait(false);
    // Also gives back the memory a backlog of the last connection took.
    communityQueue_->clear();
    accessoriesQueue_->clear();
    if (!host)
        return 0;
    const auto server = net::resolve(host, SERVER_PORT);
    if (!server) {
        debugOutput("server kernel: cannot resolve the server address\n");
        return 0;
    }
    ++connectionSerial_;
    endAnnounced_ = false;
    std::string local;
    if (connection_.open(*server, local) != ServerConnection::OpenResult::Opened) {
        debugOutput("server kernel: cannot connect to %s:%u\n", server->ipText().c_str(), unsigned(server->port));
        return 0;
    }
    if (localAddress)
        std::memcpy(localAddress, local.data(), std::min(local.size(), LOCAL_ADDRESS_SIZE - 1));
    return 1;
}

int ServerKernel::disconnect()
{
    closeConnection(std::nullopt);
    return 0;
}

void ServerKernel::closeConnection(std::optional<uint32_t> onlySerial)
{
    std::lock_guard lock(lifeMutex_);
    if (onlySerial && *onlySerial != connectionSerial_)
        return;
    releasePushWait(true);
    connection_.close();
    // A request waiting on another thread gets no reply from a closed connection.
    exchangeSlot_.fail();
}

int ServerKernel::exchange(const ServerFrame* request, ServerFrame* reply, int noWait)
{
    // The caller's request is only read: its length stays in host order.
    if (!request || (!noWait && !reply) || request->length > FRAME_MAX_PAYLOAD)
        return 0;
    // A request that waits here ends its wait as soon as the program is ending, so this lock is
    // never held for long once it is.
    std::lock_guard lock(exchangeMutex_);
    if (noWait)
        return connection_.send(*request) ? 1 : 0;
    // The program's end never waits on the server, but what it says still goes out: the room
    // leave and the logout tell the server, the members and the friends that the user is gone.
    // Whatever answers it is dropped as a reply to nothing.
    if (programEnding()) {
        connection_.send(*request);
        return 0;
    }
    exchangeSlot_.begin(request->code);
    // Before the send: the receive thread may be waiting for a manager to take a push, and the
    // reply comes behind whatever the server pushed before it.
    setRequestWaiting(true);
    if (!connection_.send(*request)) {
        setRequestWaiting(false);
        exchangeSlot_.cancel();
        return 0;
    }
    const auto outcome = exchangeSlot_.wait(*reply, intervalMs(kServerExchangeWait), [] { return programEnding(); });
    setRequestWaiting(false);
    if (outcome == ExchangeSlot::Outcome::GaveUp)
        debugOutput("server kernel: request 0x%02X given up, the program is ending\n", unsigned(request->code));
    if (outcome == ExchangeSlot::Outcome::TimedOut)
        debugOutput("server kernel: no reply to request 0x%02X\n", unsigned(request->code));
    return outcome == ExchangeSlot::Outcome::Reply ? 1 : 0;
}

int ServerKernel::takeFrame(const std::atomic<KvoHWnd>& manager, PushQueue* queue, ServerFrame* out)
{
    if (!out || !queue)
        return 0;
    ServerFrame moved;
    bool didMove = false;
    if (queue->take(out, &moved, &didMove) == 0)
        return 0;
    if (didMove)
        postIfRegistered(manager, routeServerFrame(moved.code, moved.sub).message);
    // Taken and released between the count and the notice, so that a receive thread that
    // found the queue full is either still to look again or already waiting for this notice.
    { std::lock_guard lock(pushRoomMutex_); }
    pushRoom_.notify_all();
    return 1;
}

bool ServerKernel::waitForPushRoom(const PushQueue& queue, uint64_t takes)
{
    std::unique_lock lock(pushRoomMutex_);
    pushRoom_.wait_for(lock, std::chrono::milliseconds(intervalMs(kServerPushWait)),
                       [&] { return queue.takes() != takes || requestWaiting_ || pushWaitReleased_; });
    return (queue.takes() != takes || requestWaiting_) && !pushWaitReleased_;
}

void ServerKernel::setRequestWaiting(bool waiting)
{
    {
        std::lock_guard lock(pushRoomMutex_);
        requestWaiting_ = waiting;
    }
    pushRoom_.notify_all();
}

void ServerKernel::releasePushWait(bool released)
{
    {
        std::lock_guard lock(pushRoomMutex_);
        pushWaitReleased_ = released;
    }
    pushRoom_.notify_all();
}

int ServerKernel::takeCommunityFrame(ServerFrame* out)
{
    return takeFrame(communityManager_, communityQueue_.get(), out);
}

int ServerKernel::takeAccessoriesFrame(ServerFrame* out)
{
    return takeFrame(accessoriesManager_, accessoriesQueue_.get(), out);
}

ServerKernel::Stats ServerKernel::stats()
{
    Stats stats;
    std::lock_guard lock(lifeMutex_);
    if (communityQueue_ && accessoriesQueue_) {
        stats.communityQueued = communityQueue_->queued();
        stats.accessoriesQueued = accessoriesQueue_->queued();
        stats.communityParked = communityQueue_->parkedFrames();
        stats.accessoriesParked = accessoriesQueue_->parkedFrames();
        stats.parkedBytes = communityQueue_->parkedBytes() + accessoriesQueue_->parkedBytes();
        stats.communityNodes = communityQueue_->nodeCount();
        stats.accessoriesNodes = accessoriesQueue_->nodeCount();
    }
    stats.connection = connection_.counters();
    stats.connectionLost = connection_.isOpen() && connection_.isLost();
    return stats;
}

KvoHWnd ServerKernel::setCommunityManager(KvoHWnd window)
{
    communityManager_ = window;
    return window;
}

KvoHWnd ServerKernel::setAccessoriesManager(KvoHWnd window)
{
    accessoriesManager_ = window;
    return window;
}

int ServerKernel::postToAccessories(uint32_t message)
{
    return postIfRegistered(accessoriesManager_, message) ? 1 : 0;
}

ServerConnection::FrameAction ServerKernel::onServerFrame(const ServerFrame& frame)
{
    using FrameAction = ServerConnection::FrameAction;
    const RouteDecision decision = routeServerFrame(frame.code, frame.sub);
    switch (decision.route) {
    case FrameRoute::KeepAlive:
        return FrameAction::AnswerKeepAlive;
    case FrameRoute::DuplicateLogin:
        // A waiting request is left alone here: it ends by its own time-out or when the server
        // drops the connection.
        announceEnd(decision.message, false);
        break;
    case FrameRoute::ServerClosed:
        announceEnd(decision.message, true);
        break;
    case FrameRoute::CommunityPush:
        if (!queuePush(communityManager_, communityQueue_.get(), frame, decision.message))
            return FrameAction::GiveUp;
        break;
    case FrameRoute::AccessoriesPush:
        if (!queuePush(accessoriesManager_, accessoriesQueue_.get(), frame, decision.message))
            return FrameAction::GiveUp;
        break;
    case FrameRoute::Dropped:
        debugOutput("server kernel: frame 0x%02X/%u dropped\n", unsigned(frame.code), unsigned(frame.sub));
        break;
    case FrameRoute::Reply:
        if (!exchangeSlot_.offer(frame))
            debugOutput("server kernel: frame 0x%02X/%u answers no pending request, dropped\n",
                        unsigned(frame.code), unsigned(frame.sub));
        break;
    }
    return FrameAction::Continue;
}

void ServerKernel::onConnectionLost(ServerConnection::LossReason reason)
{
    debugOutput("server kernel: connection lost (%s)\n", lossText(reason));
    announceEnd(WM_COMMMNGR_SERVER_LOST, true);
}

void ServerKernel::announceEnd(uint32_t communityMessage, bool failExchange)
{
    const bool first = !endAnnounced_.exchange(true);
    if (first) {
        // What was never announced stays unannounced: nothing reaches a manager after the end.
        // The queues outlive every connection (connect and clean-up hold lifeMutex_ and stop
        // this connection first), so this runs with them in place.
        communityQueue_->dropParked();
        accessoriesQueue_->dropParked();
        postIfRegistered(communityManager_, communityMessage);
    }
    if (failExchange)
        exchangeSlot_.fail();
    if (first)
        postIfRegistered(ownWindow_, WM_SKERNEL_DISCONNECT, static_cast<intptr_t>(connectionSerial_.load()));
}

bool ServerKernel::queuePush(const std::atomic<KvoHWnd>& manager, PushQueue* queue, const ServerFrame& frame,
                             uint32_t message)
{
    const KvoHWnd window = manager;
    // A push for a manager that is not registered is dropped, never kept for later: each
    // message a manager receives matches exactly one queued frame.
    if (window == 0 || queue == nullptr) {
        debugOutput("server kernel: push 0x%02X/%u for an unregistered manager dropped\n",
                    unsigned(frame.code), unsigned(frame.sub));
        return true;
    }
    const PushQueue* other = queue == communityQueue_.get() ? accessoriesQueue_.get() : communityQueue_.get();
    for (;;) {
        // Read first, so that a frame taken while this one is placed counts as room.
        const uint64_t takes = queue->takes();
        // The bound holds for both queues together: it is what the server sent ahead of a reply.
        const std::size_t otherParked = std::min(other ? other->parkedBytes() : 0, PUSH_PARK_BYTES);
        switch (queue->place(frame, requestWaiting_, PUSH_PARK_BYTES - otherParked)) {
        case PushQueue::Placed::Queued:
            postMessage(window, message, 0, 0);
            return true;
        case PushQueue::Placed::Parked:
            return true;
        case PushQueue::Placed::Dropped:
            debugOutput("server kernel: push 0x%02X/%u dropped, no memory for it\n", unsigned(frame.code),
                        unsigned(frame.sub));
            return true;
        case PushQueue::Placed::OverBound:
            debugOutput("server kernel: a reply is behind more than %zu bytes of pushes, the server is flooding\n",
                        PUSH_PARK_BYTES);
            return false;
        case PushQueue::Placed::NoRoom:
            break;
        }
        if (!waitForPushRoom(*queue, takes)) {
            debugOutput("server kernel: %zu pushes wait for the user interface, the server is flooding\n",
                        queue->queued());
            return false;
        }
    }
}

} // namespace kvo::server
