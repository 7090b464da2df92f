#pragma once
// The server kernel: the connection to the directory server, the routing of what it sends,
// the two queues of pushed frames and the synchronous exchange. One per process, behind the
// BvSKernel_ exports.
#include "exchange.h"
#include "server_connection.h"

#include "kvo/ring_queue.h"
#include "kvo/server_frame.h"
#include "kvo/window.h"

#include <atomic>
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
    // user-interface thread); the kernel's window lives there and answers keep-alives there.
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

private:
    class CServerKernelWnd;

    void onServerFrame(const ServerFrame& frame) override;
    void onConnectionLost(ServerConnection::LossReason reason) override;
    // The connection is ending: tell the community once, and have the kernel's window close it.
    void announceEnd(uint32_t communityMessage, bool failExchange);
    void queuePush(const std::atomic<KvoHWnd>& manager, CRingQueue* queue, const ServerFrame& frame,
                   uint32_t message);
    void answerKeepAlive();
    // With a serial, only when that connection is still the current one.
    void closeConnection(std::optional<uint32_t> onlySerial);

    std::mutex lifeMutex_;     // start-up, clean-up, connect and disconnect
    std::mutex exchangeMutex_; // one request in flight at a time
    std::unique_ptr<CServerKernelWnd> window_;
    std::atomic<KvoHWnd> ownWindow_{0};
    std::atomic<KvoHWnd> communityManager_{0};
    std::atomic<KvoHWnd> accessoriesManager_{0};
    std::unique_ptr<CRingQueue> communityQueue_;
    std::unique_ptr<CRingQueue> accessoriesQueue_;
    ExchangeSlot exchangeSlot_;
    // Counts connections, so that a close notice about one never closes its successor.
    std::atomic<uint32_t> connectionSerial_{0};
    std::atomic<bool> endAnnounced_{false};
    // Last: its receive thread uses the members above and is stopped first.
    ServerConnection connection_;
};

} // namespace kvo::server
