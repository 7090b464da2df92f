#pragma once
// The peer kernel's parts in one place: the slot table and reply time-outs, the connect policy,
// the notices, the send and receive queues and the rings between the threads, the sockets, the
// receive dispatch and the senders, and the worker threads. The kernel answers the narrow
// interfaces its parts call back through (NoticePoster, SlotTableHooks, SlotConnectionReset,
// SocketHost, SenderLink) and hands each unit the parts it uses. One exists per process while
// the kernel is up (kernel_startup); tests make their own and drive its units directly.
#include "queues/early_data.h"
#include "queues/kernel_queues.h"
#include "status/notice_poster.h"
#include "status/peer_notices.h"
#include "wire/peer_protocol.h"
#include "slots/connect_policy.h"
#include "slots/liveness_probes.h"
#include "slots/room_members.h"
#include "queues/reply_timeouts.h"
#include "slots/slot_table.h"
#include "transport/peer_transport.h"
#include "transport/socket_readers.h"
#include "threads/sender_threads.h"
#include "threads/heartbeat.h"
#include "threads/kernel_threads.h"
#include "threads/watchdog.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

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
    // The watchdog, resting while no slot is taken, looks again.
    void slotTaken(int slot) override;
    // The senders recompute their enables at once when a media pause starts or ends.
    void mediaPauseChanged() override;
    // SlotConnectionReset: closes the slot's TCP connections (voice, then data) when it is in
    // TCP mode, then resets it.
    void closeAndReset(int slot) override;
    uint32_t slotTaking(int slot) override;
    void setUpUnanswered(int slot, uint32_t taking) override;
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
    void heartbeatTaken() override;
    // Closes the slot's TCP voice and data connections when the slot is in TCP mode.
    void closeTcp(int slot);
    // A peer's connection judged ended on his side (JudgeUserHold) goes: closed, reset and told
    // to the managers. Nothing when the slot went to another taking meanwhile; true when it went.
    bool releaseEnded(const UserHold& hold);
    // The same for a connection of any kind that must give way (the server no longer gives its
    // address for its peer).
    bool releaseMoved(const UserHold& hold);
    // A request in the name of the peer of a connection that looks alive (JudgeUserHold said
    // Asked) waits while the connection is asked with a ping of its own; a request that waited
    // there already and gives way is handed back when it is a peer's, to be answered.
    std::optional<ParkedRequest> askConnection(const UserHold& hold, ParkedRequest request);
    // Window thread: settles the probe of the slot's connection once its echo came or its
    // window passed. Standing, the request is answered "already connected" (an own one is
    // dropped); gone, the connection ends and the request is carried out.
    void settleProbe(int slot);
    // Queues the ping that asks the slot's connection, carrying the tick it was made at.
    void sendProbe(int slot, uint32_t tick);
    // Window thread, once it has taken an acceptance: what the peer sent behind it goes to the
    // dispatcher when the slot in this taking now stands, and is dropped otherwise.
    void releaseEarlyData(int slot, uint32_t taking);

    // Wakes the threads that drain what was just queued.
    void wakeMainSender();
    void wakeVoiceSender();
    void wakeDispatcher();
    void wakeHeartbeatRelay();
    void wakeConnectWorker();

    // The kernel's parts; each header says which threads may call what.
    SlotTable& slotTable() { return slotTable_; }
    CReplyTimeouts& timeouts() { return timeouts_; }
    ConnectPolicy& policy() { return policy_; }
    LivenessProbes& probes() { return probes_; }
    RoomMembers& room() { return room_; }
    EarlyData& earlyData() { return earlyData_; }
    HeldConnects& heldConnects() { return heldConnects_; }
    PeerNotices& notices() { return notices_; }
    ManagerWindows& windows() { return notices_.windows(); }
    SendQueues& sending() { return sending_; }
    ReceiveQueues& receiving() { return receiving_; }
    ThreadRings& rings() { return rings_; }
    PeerTransport& transport() { return transport_; }
    ReceiveDispatcher& dispatcher() { return *dispatcher_; }
    MainSender& mainSender() { return *mainSender_; }
    VoiceSender& voiceSender() { return *voiceSender_; }
    KernelThreads& threads() { return threads_; }
    // What the watchdog and the heartbeat units are handed.
    WatchdogLinks watchdogLinks() { return {slotTable_, timeouts_, *this, notices_, &probes_}; }
    HeartbeatLinks heartbeatLinks() { return {slotTable_, rings_, threads_}; }

    // The slot windows, made on the thread that runs the window loop (start-up); false when one
    // could not be made. Closed after the worker threads have stopped.
    bool OpenSlotWindows(KvoHWnd parent);
    void CloseSlotWindows();
    // The alias the slot's window took from its peer; empty without a window.
    std::string peerAlias(int slot);
    // Who the peer in the slot is as the kernel knows him, whatever alias he gives: the slot and
    // its taking, which the next connection in the slot changes. What he asks the user is his by
    // this, not by his alias, which another peer may give as well.
    std::string peerKey(int slot);

    // File transfer, channels, status dialogs and the exports' own state; made by start-up,
    // null before.
    KernelFeatures* features() { return features_.get(); }
    void setFeatures(std::unique_ptr<KernelFeatures> features);
    // The file transfer's part of the slot windows and the opening of the sharing and board
    // channels, set by the features while they run; without them the slot windows leave file
    // transfer commands alone and channel requests open nothing.
    using ChannelConnector = std::function<void(int32_t kind, int slot)>;
    void setFeatureHooks(SlotFileTransfer* fileTransfer, ChannelConnector channelConnector);
    SlotFileTransfer* fileTransfer() { return fileTransfer_; }
    void connectChannel(int32_t kind, int slot);

private:
    // In the order they are made; they go in reverse. The queues come first, since every unit
    // uses them; the threads go before the units their bodies run; the features go first.
    SendQueues sending_;
    ReceiveQueues receiving_;
    ThreadRings rings_;
    PeerNotices notices_;
    SlotTable slotTable_;
    CReplyTimeouts timeouts_;
    ConnectPolicy policy_;
    LivenessProbes probes_;
    RoomMembers room_;
    EarlyData earlyData_;
    HeldConnects heldConnects_;
    SlotFileTransfer* fileTransfer_ = nullptr;
    ChannelConnector channelConnector_;
    PeerTransport transport_;
    std::array<std::unique_ptr<CPeerConnWnd>, SLOT_COUNT> slotWindows_;
    std::unique_ptr<ReceiveDispatcher> dispatcher_;
    std::unique_ptr<VoiceSender> voiceSender_;
    std::unique_ptr<MainSender> mainSender_;
    KernelThreads threads_;
    std::unique_ptr<KernelFeatures> features_;
};

} // namespace kvo::peer
