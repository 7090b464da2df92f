/*
 * Builds the kernel's parts and answers the callbacks they make through its interfaces. Most
 * answers are short: slot changes and queued records wake the worker threads that drain them, and
 * sends go through to the transport. The liveness probe takes several steps. askConnection parks a
 * request and queues a ping for the slot. The watchdog is woken so that settleProbe runs.
 * settleProbe then answers or carries out the parked request depending on whether the connection
 * echoed. The slot table, the thread rings and the probes are the state these methods share.
 */
#include "peer_kernel.h"

#include "wire/control_commands.h"
#include "wire/fixed_text.h"
#include "kernel_features.h"
#include "kvo/bounded_stream.h"
#include "kvo/clock.h"
#include "kvo/debug.h"
#include "kvo/window.h"
#include "slots/peer_conn_window.h"
#include "peer_intervals.h"
#include "queues/reply_timeout_messages.h"
#include "transport/receive_dispatcher.h"

#include <vector>

namespace kvo::peer {

// Members are made in their declaration order, not in this list's order. voiceSender_ is declared
// before mainSender_, so the pointer the main sender receives is already set. Each sender's
// SenderContext holds the slot table, this kernel in two of its interface roles, and the manager
// windows.
PeerKernel::PeerKernel()
    : receiving_(*this)
    , notices_(*this, slotTable_)
    , slotTable_(*this, *this, notices_.windows())
    , timeouts_(systemClock(), *this, *this)
    , dispatcher_(std::make_unique<ReceiveDispatcher>(*this))
    , voiceSender_(
          std::make_unique<VoiceSender>(SenderContext{slotTable_, *this, *this, notices_.windows()}, sending_.voiceOut))
    , mainSender_(std::make_unique<MainSender>(
          SenderContext{slotTable_, *this, *this, notices_.windows()},
          MainSenderQueues{rings_.answers, rings_.controlOut, rings_.heartbeatsOut, sending_.textOut, sending_.rmtConOut,
                           sending_.boardOut, sending_.wescortOut, sending_.midiOut, sending_.fileOut, sending_.videoOut},
          voiceSender_.get()))
{
    // The watchdog is handed these time-outs through watchdogLinks. Waking it when one is armed
    // makes it look again instead of waiting out its cycle.
    timeouts_.SetArmedNotice([this] { threads_.wake(KernelThread::Watchdog); });
}

PeerKernel::~PeerKernel() = default;

// Stops at the first window without a handle and returns false. The windows made before it stay,
// and start-up's takeDown closes them.
bool PeerKernel::OpenSlotWindows(KvoHWnd parent)
{
    for (int slot = 0; slot < SLOT_COUNT; ++slot) {
        auto& window = slotWindows_[std::size_t(slot)];
        window = std::make_unique<CPeerConnWnd>(*this, parent, slot);
        if (!window->hwnd())
            return false;
    }
    return true;
}

// Destroys each window by resetting its pointer; a slot whose window was never made stays null.
void PeerKernel::CloseSlotWindows()
{
    for (auto& window : slotWindows_)
        window.reset();
}

std::string PeerKernel::peerAlias(int slot)
{
    // A slot outside 0 to SLOT_COUNT−1, or one without a window, gives an empty alias.
    if (slot < 0 || slot >= SLOT_COUNT || !slotWindows_[std::size_t(slot)])
        return {};
    return slotWindows_[std::size_t(slot)]->peerAlias();
}

std::string PeerKernel::peerKey(int slot)
{
    // For slot 2 with occupancy 7 this gives "slot 2 taking 7".
    return "slot " + std::to_string(slot) + " taking " + std::to_string(slotTable_.slot(slot).occupancy);
}

void PeerKernel::setFeatures(std::unique_ptr<KernelFeatures> features)
{
    features_ = std::move(features);
}

// A null fileTransfer or an empty connector turns the matching hook off.
void PeerKernel::setFeatureHooks(SlotFileTransfer* fileTransfer, ChannelConnector channelConnector)
{
    fileTransfer_ = fileTransfer;
    channelConnector_ = std::move(channelConnector);
}

void PeerKernel::connectChannel(int32_t kind, int slot)
{
    if (channelConnector_)
        channelConnector_(kind, slot);
}

bool PeerKernel::post(KvoHWnd window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    return postMessage(window, message, wParam, lParam);
}

// The user id is taken from before, the slot as it was before the reset, because the table's copy
// is already cleared. Forgetting the early data keeps held packets from reaching the slot's next
// taking.
void PeerKernel::slotReset(int slot, const PeerSlot& before)
{
    if (features_)
        features_->slotReset(slot);
    policy_.busyUsers.remove(fieldText(before.userId));
    earlyData_.Forget(slot);
    // The senders report their enables anew when the peers change; a request held behind the
    // slot's request may go on.
    wakeMainSender();
    wakeVoiceSender();
    wakeConnectWorker();
}

void PeerKernel::slotConnected(int slot)
{
    receiving_.ResetStats(slot);
    wakeMainSender();
    wakeVoiceSender();
    wakeConnectWorker();
}

// The slot number is not used: any taken slot wakes both the watchdog and the heartbeat generator.
void PeerKernel::slotTaken(int)
{
    threads_.wake(KernelThread::Watchdog);
    threads_.wake(KernelThread::HeartbeatGenerator);
}

void PeerKernel::sendFlags(int slot, const FlagBytes& flags)
{
    SendControlCommand(slot, CTRL_DATA_TRANS_STATUS, 0, &flags);
}

void PeerKernel::mediaPauseChanged()
{
    wakeMainSender();
    wakeVoiceSender();
}

void PeerKernel::closeTcp(int slot)
{
    if (slotTable_.slot(slot).tcpMode)
        transport_.closeTcp(slot, true);
}

void PeerKernel::closeAndReset(int slot)
{
    closeTcp(slot);
    slotTable_.ResetSlot(slot);
}

uint32_t PeerKernel::slotTaking(int slot)
{
    return slotTable_.slot(slot).occupancy;
}

// A time-out that belongs to an earlier taking, or one that ran out after the connection stood, is
// stale. For example, a wait armed at taking 4 fires after the slot went to taking 5 and is
// ignored.
void PeerKernel::setUpUnanswered(int slot, uint32_t taking)
{
    const PeerSlot s = slotTable_.slot(slot);
    if (s.occupancy != taking || (s.inUse && s.state == SLOT_CONNECTED)) {
        debugOutput("kvoCKernel: slot %d: a set-up step's wait ran out after the connection stood, ignored\n", slot);
        return;
    }
    closeAndReset(slot);
}

bool PeerKernel::releaseEnded(const UserHold& hold)
{
    if (hold.kind != UserHold::Ended)
        return false;
    debugOutput("kvoCKernel: slot %d: %s ended this connection on his side, it goes\n", hold.slot,
                std::string(fieldText(slotTable_.slot(hold.slot).userId)).c_str());
    return releaseMoved(hold);
}

// The occupancy check makes the hold apply only to the taking it was made for. A slot that has
// been taken again since is left alone and gives false.
bool PeerKernel::releaseMoved(const UserHold& hold)
{
    if (hold.slot < 0 || hold.slot >= SLOT_COUNT || slotTable_.slot(hold.slot).occupancy != hold.occupancy)
        return false;
    // What was filed for it and is not yet handled (his goodbye among them) is dropped by the
    // slot's window by its taking: it is not for a request that takes the slot next.
    closeAndReset(hold.slot);
    notices_.postPeerChange(PeerChange::Plain, hold.slot);
    return true;
}

std::optional<ParkedRequest> PeerKernel::askConnection(const UserHold& hold, ParkedRequest request)
{
    std::optional<ParkedRequest> displaced;
    // Park yields a tick only when a ping should go out now. It also reports a request it pushed
    // out of the slot through displaced.
    const auto value = probes_.Park(hold.slot, hold.occupancy, std::move(request), tickCount(), &displaced);
    if (value) {
        sendProbe(hold.slot, *value);
        // The watchdog settles the probe once its window passed.
        threads_.wake(KernelThread::Watchdog);
    }
    // A displaced request is handed back only when it came from a peer; an own request that gives
    // way is dropped here.
    if (displaced && displaced->kind != ParkedRequest::Received)
        displaced.reset();
    return displaced;
}

void PeerKernel::sendProbe(int slot, uint32_t tick)
{
    // A ping for this one connection, as every ping carrying the tick it was made at, which
    // its echo brings back. The target rides behind the packet in the outbox record, never on
    // the wire.
    uint8_t record[CHeartbeatRings::RECORD_SIZE + 4] = {};
    BoundedWriter out(record, sizeof record);
    out.i32(PACKET_HEARTBEAT);
    out.i32(int32_t(HEARTBEAT_PAYLOAD));
    out.i32(0);
    out.i32(HEARTBEAT_PING);
    out.u32(tick);
    out.i32(slot + 1);
    // When the outbox is full no ping leaves. settleProbe can still send one later when
    // probes_.Repeat yields a tick.
    if (!rings_.heartbeatsOut.PushOwn(record, sizeof record))
        debugOutput("kvoCKernel: slot %d: the ping that asks the connection found the outbox full\n", slot);
    wakeMainSender();
}

void PeerKernel::settleProbe(int slot)
{
    const PeerSlot s = slotTable_.slot(slot);
    const uint32_t now = tickCount();
    const uint32_t window = intervalMs(kLivenessProbeWindow);
    // The connected flag and the current occupancy let Settle judge the echo against the taking
    // the probe was made for.
    auto settled = probes_.Settle(slot, now, window, s.occupancy, s.inUse && s.state == SLOT_CONNECTED);
    // No result means the window is still open. Repeat may then send a new ping.
    if (!settled) {
        if (const auto value = probes_.Repeat(slot, now, window))
            sendProbe(slot, *value);
        return;
    }
    const bool gone = settled->outcome == SettledProbe::Gone;
    debugOutput("kvoCKernel: slot %d: the connection to %s %s\n", slot, std::string(fieldText(s.userId)).c_str(),
                gone ? "did not answer: it is gone" : "answered: it stands");
    // releaseEnded is passed the probe's occupancy, so a slot taken again meanwhile is not
    // released.
    if (gone)
        releaseEnded(UserHold{UserHold::Ended, slot, settled->occupancy});
    ParkedRequest& request = settled->request;
    // A peer's request is answered through the dispatcher, with gone saying whether the old
    // connection ended. An own request is queued again for the connect worker only when the
    // connection is gone; when it stands, the own request is dropped.
    if (request.kind == ParkedRequest::Received) {
        dispatcher_->answerParked(request, gone);
    } else if (gone && request.kind == ParkedRequest::Own) {
        uint8_t record[CONNECT_REQUEST_SIZE];
        EncodeConnectRequest(request.own, record);
        rings_.connectRequests.Push(record);
        wakeConnectWorker();
    }
}

void PeerKernel::dispatch(Port port, std::span<const uint8_t> packet, const std::string& source, const AcceptedConn& conn,
                          int slotHint)
{
    // Any port other than Data goes to audio dispatch.
    if (port == Port::Data)
        dispatcher_->DispatchDataPacket(packet, source, conn, slotHint);
    else
        dispatcher_->DispatchAudioPacket(packet, source, conn, slotHint);
}

std::string PeerKernel::slotAddress(int slot)
{
    return std::string(fieldText(slotTable_.slot(slot).ipAddress));
}

void PeerKernel::reportPeerLost(int slot)
{
    // The state is read before ResetSlot, which changes it.
    const int32_t state = slotTable_.slot(slot).state;
    // The voice connection belongs to the same peer; left open it would keep delivering into
    // the slot after a new peer took it.
    transport_.closeTcp(slot, false);
    slotTable_.ResetSlot(slot);
    // No Lost notice is posted for a slot that was in connect-back, or while the community is not
    // registered.
    if (state == SLOT_CONNECT_BACK || !notices_.communityRegistered())
        return;
    notices_.postPeerChange(PeerChange::Lost, slot);
}

void PeerKernel::SendControlCommand(int slot, int32_t code, int32_t argument, const FlagBytes* flags)
{
    if (slot < 0 || slot >= SLOT_COUNT)
        return;
    const std::string alias = slotTable_.ownAlias();
    const std::string self = slotTable_.selfString();
    CommandContent content;
    content.argument = argument;
    content.alias = alias;
    content.selfString = self;
    if (flags)
        content.flags = *flags;
    std::vector<uint8_t> packet(PACKET_MAX_SIZE);
    // A zero length from the builder means nothing is queued and the sender is not woken.
    if (buildControlCommand(packet, slot, code, content) == 0)
        return;
    // The record is tagged with the slot's current occupancy, tying it to this taking.
    rings_.controlOut.Push(slot, packet.data(), slotTable_.slot(slot).occupancy);
    wakeMainSender();
}

bool PeerKernel::sendToSlot(Port port, int slot, const PeerSlot& peer, const void* data, std::size_t length)
{
    return transport_.sendToSlot(port, slot, peer, data, length);
}

bool PeerKernel::sendAnswer(const std::string& address, const void* data, std::size_t length)
{
    return transport_.sendAnswer(address, data, length);
}

void PeerKernel::peersChanged(int slot)
{
    notices_.postPeerChange(PeerChange::Plain, slot);
}

void PeerKernel::awaitFileBlockAnswer(int slot)
{
    // Arms the block-answer key for kFileReplyTimeout, which is 3000 ms unless the interval table
    // shortens it.
    timeouts_.Arm(slot, KEY_FILE_BLOCK_ANSWER, intervalMs(kFileReplyTimeout));
}

void PeerKernel::releaseEarlyData(int slot, uint32_t taking)
{
    const PeerSlot s = slotTable_.slot(slot);
    // Any mismatch drops what was held: the slot is free, has moved to another taking, or is not
    // connected.
    if (!s.inUse || s.occupancy != taking || s.state != SLOT_CONNECTED) {
        earlyData_.Forget(slot);
        return;
    }
    bool any = false;
    std::array<uint8_t, PACKET_MAX_SIZE> packet{};
    earlyData_.Release(slot, taking, [&](std::span<const uint8_t> held) {
        // Push receives only a pointer, so each held packet is copied into a full PACKET_MAX_SIZE
        // record that is zero past its bytes.
        packet.fill(0);
        std::copy(held.begin(), held.end(), packet.begin());
        any = rings_.received.Push(packet.data()) || any;
    });
    // The dispatcher is woken only if at least one packet entered the received ring.
    if (any)
        wakeDispatcher();
}

void PeerKernel::heartbeatTaken()
{
    wakeHeartbeatRelay();
}

void PeerKernel::wakeMainSender()
{
    threads_.wake(KernelThread::MainSender);
}

void PeerKernel::wakeVoiceSender()
{
    threads_.wake(KernelThread::VoiceSender);
}

void PeerKernel::wakeDispatcher()
{
    threads_.wake(KernelThread::Dispatcher);
}

void PeerKernel::wakeHeartbeatRelay()
{
    threads_.wake(KernelThread::HeartbeatRelay);
}

void PeerKernel::wakeConnectWorker()
{
    threads_.wake(KernelThread::ConnectWorker);
}

} // namespace kvo::peer
