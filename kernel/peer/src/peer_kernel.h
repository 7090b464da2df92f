#pragma once
// The peer kernel's objects in one place: the slot table, the send and receive queues, the
// rings between the threads, the reply time-outs, the registered windows, the sockets and the
// worker threads. One exists per process while the kernel is up (kernel_startup); tests make
// their own and drive its units directly.
#include "queues/kernel_queues.h"
#include "status/notice_poster.h"
#include "status/peer_notices.h"
#include "wire/peer_protocol.h"
#include "slots/connect_policy.h"
#include "queues/reply_timeouts.h"
#include "slots/slot_table.h"
#include "transport/peer_transport.h"
#include "transport/socket_readers.h"
#include "threads/sender_threads.h"
#include "threads/heartbeat.h"
#include "threads/kernel_threads.h"
#include "threads/watchdog.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kvo::peer {

class CPeerConnWnd;
class SlotFileTransfer;
class ReceiveDispatcher;
class KernelFeatures;

class PeerKernel final : public NoticePoster,
                         public SlotTableHooks,
                         public SlotConnectionReset,
                         public SocketHost,
                         public SenderLink {
    // First made, last gone: every unit below uses them.
    SendQueues sending_;
    ReceiveQueues receiving_;
    ThreadRings rings_;

public:
    PeerKernel();
    ~PeerKernel() override;
    PeerKernel(const PeerKernel&) = delete;
    PeerKernel& operator=(const PeerKernel&) = delete;

    // NoticePoster: the platform's window post.
    bool post(KvoHWnd window, uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    // SlotTableHooks.
    void slotReset(int slot, const PeerSlot& before) override;
    void slotConnected(int slot) override;
    void sendFlags(int slot, const FlagBytes& flags) override;
    // The senders recompute their enables at once when a media pause starts or ends.
    void mediaPauseChanged() override;
    // SlotConnectionReset: closes the slot's TCP connections (voice, then data) when it is in
    // TCP mode, then resets it.
    void closeAndReset(int slot) override;
    // SocketHost.
    void dispatch(Port port, std::span<const uint8_t> packet, const std::string& source, const AcceptedConn& conn,
                  int slotHint) override;
    std::string slotAddress(int slot) override;
    void reportPeerLost(int slot) override;

    // Queues a control command for the main sender in the form its code implies; nothing for
    // a slot outside 0 to 8.
    void SendControlCommand(int slot, int32_t code, int32_t argument = 0, const FlagBytes* flags = nullptr);
    // SenderLink.
    bool sendToSlot(Port port, int slot, const PeerSlot& peer, const void* data, std::size_t length) override;
    bool sendAnswer(const std::string& address, const void* data, std::size_t length) override;
    void peersChanged(int slot) override;
    void awaitFileBlockAnswer(int slot) override;
    // Closes the slot's TCP voice and data connections when the slot is in TCP mode.
    void closeTcp(int slot);

    // Wakes the threads that drain what was just queued.
    void wakeMainSender();
    void wakeVoiceSender();
    void wakeDispatcher();
    void wakeHeartbeatRelay();
    void wakeConnectWorker();

    // The queues and rings, and the worker threads (see their headers for who may call what).
    SendQueues& sending() { return sending_; }
    ReceiveQueues& receiving() { return receiving_; }
    ThreadRings& rings() { return rings_; }
    KernelThreads& threads() { return threads_; }
    // What the watchdog and the heartbeat units are handed.
    WatchdogLinks watchdogLinks() { return {slotTable, timeouts, *this, notices_}; }
    HeartbeatLinks heartbeatLinks() { return {slotTable, rings_, threads_}; }

    // The managers and slot windows the kernel's notices go to.
    PeerNotices& notices() { return notices_; }
    ManagerWindows& windows() { return notices_.windows(); }

private:
    PeerNotices notices_;

public:
    SlotTable slotTable;
    CReplyTimeouts timeouts;
    // Who may connect and how requests are answered.
    ConnectPolicy& policy() { return policy_; }

private:
    ConnectPolicy policy_;

public:
    // The file transfer's part of the slot windows, and the opening of the sharing and board
    // channels; neither is set while those parts are not built.
    SlotFileTransfer* fileTransfer = nullptr;
    std::function<void(int32_t kind, int slot)> channelConnector;

    // The sockets (see its header for who may call what).
    PeerTransport& transport() { return transport_; }

private:
    PeerTransport transport_;

public:
    // The slot windows (made by start-up on the thread that starts the kernel).
    std::array<std::unique_ptr<CPeerConnWnd>, SLOT_COUNT> slotWindows;

    // Units that run on the worker threads.
    std::unique_ptr<ReceiveDispatcher> dispatcher;
    std::unique_ptr<VoiceSender> voiceSender;
    std::unique_ptr<MainSender> mainSender;

private:
    // Gone before the units their bodies run.
    KernelThreads threads_;

public:

    // File transfer, channels, status dialogs and the exports' own state (kernel_features);
    // made by start-up, declared last so that it goes first.
    std::unique_ptr<KernelFeatures> features;

};

} // namespace kvo::peer
