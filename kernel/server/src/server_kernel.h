#pragma once
// The server kernel: the connection to the directory server, the routing of what it sends,
// the two queues of pushed frames and the synchronous exchange. One per process, behind the
// BvSKernel_ exports.
#include "exchange.h"
#include "push_queue.h"
#include "server_connection.h"

#include "kvo/server_frame.h"
#include "kvo/window.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace kvo::server {

class ServerKernel final : private ServerConnection::Listener {
public:
    ServerKernel();
    ~ServerKernel() override;

    // Start-up and clean-up run on the thread that owns the caller's windows (the
    // user-interface thread); the kernel's window lives there and closes ended connections
    // there. Keep-alives are answered on the connection's receive thread, so a user interface
    // that is busy never delays them and a server that floods them never fills its queue.
    int startup(KvoHWnd parent);
    void cleanup();

    int connect(const char* host, char* localAddress);
    int disconnect();
    int exchange(const ServerFrame* request, ServerFrame* reply, int noWait);
    int takeCommunityFrame(ServerFrame* out);
    int takeAccessoriesFrame(ServerFrame* out);
    KvoHWnd setCommunityManager(KvoHWnd window);
    KvoHWnd setAccessoriesManager(KvoHWnd window);
    int postToAccessories(uint32_t message);

    // Frames waiting in each push queue, the queues' nodes, the bytes parked behind them, and
    // the connection's keep-alive counters: for tests and statistics. Any thread.
    struct Stats {
        std::size_t communityQueued = 0; // in the ring, announced
        std::size_t accessoriesQueued = 0;
        std::size_t communityParked = 0; // parked behind it, not yet announced
        std::size_t accessoriesParked = 0;
        std::size_t parkedBytes = 0;
        std::size_t communityNodes = 0;
        std::size_t accessoriesNodes = 0;
        ServerConnection::Counters connection;
        bool connectionLost = false; // the receive thread has given the connection up
    };
    Stats stats();

private:
    class CServerKernelWnd;

    ServerConnection::FrameAction onServerFrame(const ServerFrame& frame) override;
    void onConnectionLost(ServerConnection::LossReason reason) override;
    // The connection is ending: tell the community once, and have the kernel's window close it.
    void announceEnd(uint32_t communityMessage, bool failExchange);
    // False when the server is flooding: the manager took nothing from the full queue for
    // kServerPushWait, or a waiting request's reply is behind more than PUSH_PARK_BYTES of
    // pushes; also false when the connection is closing meanwhile.
    bool queuePush(const std::atomic<KvoHWnd>& manager, PushQueue* queue, const ServerFrame& frame, uint32_t message);
    int takeFrame(const std::atomic<KvoHWnd>& manager, PushQueue* queue, ServerFrame* out);
    // On the receive thread: waits until the manager has taken a frame since the queue's take
    // count was `takes`, or a request begins to wait for its reply. False after kServerPushWait
    // without either.
    bool waitForPushRoom(const PushQueue& queue, uint64_t takes);
    // A request waits for its reply: the receive thread reads on and parks pushes meanwhile.
    void setRequestWaiting(bool waiting);
    // Ends a wait for push room, before the connection is closed (its close joins the
    // receive thread); reopened with the next connection.
    void releasePushWait(bool released);
    // With a serial, only when that connection is still the current one.
    void closeConnection(std::optional<uint32_t> onlySerial);

    std::mutex lifeMutex_;     // start-up, clean-up, connect and disconnect
    std::mutex exchangeMutex_; // one request in flight at a time
    std::unique_ptr<CServerKernelWnd> window_;
    std::atomic<KvoHWnd> ownWindow_{0};
    std::atomic<KvoHWnd> communityManager_{0};
    std::atomic<KvoHWnd> accessoriesManager_{0};
    std::unique_ptr<PushQueue> communityQueue_;
    std::unique_ptr<PushQueue> accessoriesQueue_;
    std::mutex pushRoomMutex_;
    std::condition_variable pushRoom_;
    bool pushWaitReleased_ = false; // guarded by pushRoomMutex_
    std::atomic<bool> requestWaiting_{false}; // changed under pushRoomMutex_
    ExchangeSlot exchangeSlot_;
    // Counts connections, so that a close notice about one never closes its successor.
    std::atomic<uint32_t> connectionSerial_{0};
    std::atomic<bool> endAnnounced_{false};
    // Last: its receive thread uses the members above and is stopped first.
    ServerConnection connection_;
};

} // namespace kvo::server
