#include "transport/receive_dispatcher.h"

#include "wire/control_commands.h"
#include "wire/fixed_text.h"
#include "wire/identity_record.h"
#include "kvo/bounded_stream.h"
#include "kvo/clock.h"
#include "kvo/debug.h"
#include "slots/peer_conn_window.h"
#include "peer_intervals.h"
#include "slots/liveness_probes.h"
#include "peer_kernel.h"
#include "wire/wire_packet.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kvo::peer {

ReceiveDispatcher::ReceiveDispatcher(PeerKernel& kernel)
    : kernel_(kernel)
    , work_(PACKET_MAX_SIZE)
    , fileInlet_(kernel.receiving().fileIn)
{
}

namespace {

bool isRefusal(int32_t code)
{
    return code == CTRL_NO_FREE_LINE || code == CTRL_REJECTED || code == CTRL_REFUSED || code == CTRL_ALREADY_CONNECTED;
}

} // namespace

AcceptedLinks* ReceiveDispatcher::accepted()
{
    return links_ ? links_ : kernel_.transport().core();
}

int ReceiveDispatcher::senderSlot(const std::string& source, int slotHint, bool connectedOnly)
{
    if (slotHint >= 0) {
        const PeerSlot s = kernel_.slotTable().slot(slotHint);
        if (!s.inUse || (connectedOnly && s.state != SLOT_CONNECTED))
            return -1;
        return slotHint;
    }
    return kernel_.slotTable().FindSourceAddress(source, connectedOnly);
}

void ReceiveDispatcher::toSlotWindow(int slot, std::span<uint8_t> packet)
{
    const KvoHWnd window = kernel_.notices().slotWindow(slot);
    if (window == 0) {
        debugOutput("kvoCKernel: slot %d has no window: a control command was dropped\n", slot);
        return;
    }
    setSlotWord(packet, slot);
    // A command that finds the slot's ring full is dropped with no notice: the window's queue
    // of notices stays as bounded as the ring.
    if (kernel_.rings().controlIn.Push(slot, packet.data(), kernel_.slotTable().slot(slot).occupancy))
        kernel_.post(window, WM_PEERCONN_CONTROL_COMMAND, 0, 0);
}

bool ReceiveDispatcher::strayDatagram(std::span<const uint8_t> packet, const std::string& source, const AcceptedConn& conn,
                                       int slotHint, bool connectRequestsWelcome)
{
    if (slotHint >= 0 || conn.accepted())
        return false;
    if (connectRequestsWelcome) {
        BoundedReader head(packet);
        const int32_t type = head.i32();
        head.skip(8);
        const int32_t code = head.i32();
        if (head.ok() && type == PACKET_CONTROL && (code == CTRL_CONNECT_BACK || code == CTRL_CONNECT_REQUEST))
            return false;
    }
    return kernel_.slotTable().FindSourceAddress(source, false) < 0;
}

void ReceiveDispatcher::DispatchDataPacket(std::span<const uint8_t> packet, const std::string& source,
                                           const AcceptedConn& conn, int slotHint)
{
    if (strayDatagram(packet, source, conn, slotHint, true))
        return;
    if (slotHint >= SLOT_COUNT || packet.size() > PACKET_MAX_SIZE)
        return;
    // A copy of its own: the handlers below call out (adopting a connection joins a reader
    // that may be dispatching right now), so no buffer or lock is shared between dispatches.
    std::array<uint8_t, PACKET_MAX_SIZE> buffer{};
    std::copy(packet.begin(), packet.end(), buffer.begin());
    const std::span<uint8_t> copy(buffer);
    const auto view = parsePacket(copy.first(packet.size()));
    if (!view)
        return;

    const int32_t type = view->head.type;
    if (type == PACKET_CONTROL) {
        const int32_t code = readCommandCode(view->payload).value_or(0);
        if (code == CTRL_CONNECT_BACK || code == CTRL_CONNECT_REQUEST) {
            connectRequest(*view, copy, code, source, conn, slotHint);
            return;
        }
        if (code == CTRL_REVERSE_REQUEST) {
            // Taken only from a TCP connection that belongs to a slot.
            if (slotHint >= 0)
                reverseRequest(*view, copy, slotHint);
            return;
        }
        int slot = -1;
        // A refusal answers the request waiting at that address, not a connection before it.
        if (slotHint < 0 && isRefusal(code))
            slot = kernel_.slotTable().FindSourceAddressAwaitingAnswer(source);
        if (slot < 0)
            slot = senderSlot(source, slotHint, false);
        if (slot < 0)
            return;
        if (code == CTRL_ACCEPT) {
            const PeerSlot waiting = kernel_.slotTable().slot(slot);
            if (waiting.inUse && waiting.state == SLOT_REQUESTING)
                kernel_.earlyData().Expect(slot, waiting.occupancy);
        }
        if (code == CTRL_DISCONNECT)
            kernel_.slotTable().update(slot, [](PeerSlot& s) {
                if (s.state == SLOT_CONNECTED)
                    s.goodbyeHeard = 1;
            });
        toSlotWindow(slot, copy);
        return;
    }
    if (type == PACKET_VOICE)
        return; // voice travels on the voice port only
    if (type != PACKET_HEARTBEAT && kernel_.earlyData().anyWaiting() && heldBehindAcceptance(copy, packet.size(), source, slotHint))
        return;
    const int slot = senderSlot(source, slotHint, true);
    if (slot < 0)
        return;
    kernel_.slotTable().update(slot, [](PeerSlot& s) {
        s.heartbeatMisses = 0;
        ++s.activityCount;
    });
    if (type == PACKET_HEARTBEAT) {
        BoundedReader beat(view->payload);
        const int32_t code = beat.i32();
        if (code == HEARTBEAT_PING && !pingAllowed(slot, tickCount()))
            return;
        probeEcho(*view, slot);
    }
    setSlotWord(copy, slot);
    // When the dispatcher is that far behind the packet is lost, as one lost on the way; the
    // peer was heard all the same.
    if (kernel_.rings().received.Push(copy.data()))
        kernel_.wakeDispatcher();
}

bool ReceiveDispatcher::heldBehindAcceptance(std::span<uint8_t> copy, std::size_t size, const std::string& source,
                                             int slotHint)
{
    const int slot = senderSlot(source, slotHint, false);
    if (slot < 0)
        return false;
    setSlotWord(copy, slot);
    const uint32_t taking = kernel_.slotTable().slot(slot).occupancy;
    return kernel_.earlyData().Hold(slot, taking, copy.first(size)) != EarlyData::Park::NotWaiting;
}

ReceiveDispatcher::HeldRequest ReceiveDispatcher::heldUserRequest(const UserHold& hold, std::string_view userId,
                                                                   const std::string& source)
{
    RoomMembers& room = kernel_.room();
    const RoomMembers::Word word = room.Vouch(userId, source);
    if (word == RoomMembers::Word::NotListed) {
        // Not where the server says he is: whoever sent it, it neither asks, ends nor takes
        // his connection.
        debugOutput("kvoCKernel: a connect request in the name of %s, who holds slot %d, from %s, an address the "
                    "server does not give for him: answered as connected\n",
                    std::string(userId).c_str(), hold.slot, source.c_str());
        return HeldRequest::Answer;
    }
    if (word == RoomMembers::Word::Listed &&
        room.Vouch(userId, kernel_.slotAddress(hold.slot)) == RoomMembers::Word::NotListed) {
        // He came back from elsewhere: whatever still holds his old address keeps him out no
        // longer.
        debugOutput("kvoCKernel: %s asks from %s, where the server now gives him; slot %d at his old address gives "
                    "way\n",
                    std::string(userId).c_str(), source.c_str(), hold.slot);
        return HeldRequest::GiveWay;
    }
    const bool listed = word == RoomMembers::Word::Listed;
    switch (hold.kind) {
    case UserHold::Held:
        return HeldRequest::Answer;
    case UserHold::Ended:
        // His goodbye came on the connection: it goes. Without the server's word the request is
        // answered all the same, and his next one finds the slot free.
        if (listed)
            return HeldRequest::Take;
        kernel_.releaseEnded(hold);
        return HeldRequest::Answer;
    case UserHold::Asked: {
        if (kernel_.probes().StoodWithin(hold.slot, hold.occupancy, tickCount(), intervalMs(kLivenessProbeWindow)))
            return HeldRequest::Answer;
        if (listed)
            return HeldRequest::Ask;
        // Without the server's word nothing vouches for the request: it is answered at once,
        // and only asks his connection whether it stands, so that one found gone frees the slot
        // for his next request.
        ParkedRequest nothing;
        nothing.kind = ParkedRequest::Nothing;
        kernel_.askConnection(hold, std::move(nothing));
        return HeldRequest::Answer;
    }
    case UserHold::Absent:
        break;
    }
    return HeldRequest::Take;
}

void ReceiveDispatcher::connectRequest(const PacketView& packet, std::span<uint8_t> copy, int32_t code,
                                       const std::string& source, const AcceptedConn& conn, int slotHint)
{
    const auto identity = parseIdentity(packet.payload);
    if (!identity || identity->userId[0] == 0)
        return;
    const std::string_view userId = fieldText(identity->userId);
    debugOutput("kvoCKernel: a connect request from %s at %s\n", std::string(userId).c_str(), source.c_str());
    // Whatever the request's address, and whether its user is blocked or not, a connection of
    // his that stands stays: the request is answered as for a connected peer.
    UserHold hold = kernel_.slotTable().JudgeUserHold(userId, slotHint);
    if (hold.kind != UserHold::Absent) {
        switch (heldUserRequest(hold, userId, source)) {
        case HeldRequest::Answer:
            answerSlotless(CTRL_ALREADY_CONNECTED, source, conn);
            return;
        case HeldRequest::Ask: {
            debugOutput("kvoCKernel: a connect request from %s, who holds slot %d: the connection is asked whether it "
                        "stands\n",
                        std::string(userId).c_str(), hold.slot);
            ParkedRequest parked;
            parked.packet.assign(copy.begin(), copy.begin() + std::ptrdiff_t(PACKET_HEAD_SIZE + packet.payload.size()));
            parked.source = source;
            parked.conn = conn;
            parked.slotHint = slotHint;
            if (auto displaced = kernel_.askConnection(hold, std::move(parked)))
                answerParked(*displaced, false);
            return;
        }
        case HeldRequest::GiveWay:
            kernel_.releaseMoved(hold);
            hold = UserHold{};
            break;
        case HeldRequest::Take:
            break;
        }
    }
    if (kernel_.policy().blocked.contains(userId)) {
        answerSlotless(CTRL_REJECTED, source, conn);
        return;
    }
    if (hold.kind == UserHold::Ended)
        kernel_.releaseEnded(hold);
    SlotClaim claim;
    claim.state = code == CTRL_CONNECT_REQUEST ? SLOT_REQUESTED : SLOT_REQUESTING;
    claim.address = source;
    claim.alias = fieldText(identity->alias);
    claim.userId = userId;
    claim.tcpMode = conn.accepted() ? 1 : 0;
    claim.refuseIfUserPresent = true;
    const int slot = kernel_.slotTable().TakeSlot(claim);
    if (slot == TAKE_USER_PRESENT) {
        debugOutput("kvoCKernel: a connect request from %s, who has a slot already, answered as connected\n",
                    std::string(userId).c_str());
        answerSlotless(CTRL_ALREADY_CONNECTED, source, conn);
        return;
    }
    if (slot < 0) {
        debugOutput("kvoCKernel: a connect request from %s refused: no free slot\n", std::string(userId).c_str());
        if (code == CTRL_CONNECT_REQUEST)
            answerSlotless(CTRL_NO_FREE_LINE, source, conn);
        else if (conn.accepted() && accepted())
            accepted()->RefuseAccepted(conn.node);
        return;
    }
    // The request is filed before the connection's reader starts, so that whatever followed it
    // on the connection comes after it.
    toSlotWindow(slot, copy);
    if (conn.accepted() && accepted())
        accepted()->AdoptAccepted(conn.node, slot);
}

void ReceiveDispatcher::probeEcho(const PacketView& packet, int slot)
{
    BoundedReader in(packet.payload);
    const int32_t code = in.i32();
    const uint32_t tick = in.u32();
    if (!in.ok() || code != HEARTBEAT_ECHO)
        return;
    if (kernel_.probes().Echo(slot, tick))
        kernel_.notices().postToSlotWindow(slot, WM_PEERCONN_PROBE_SETTLE);
}

bool ReceiveDispatcher::pingAllowed(int slot, uint32_t now)
{
    const uint32_t period = std::max<uint32_t>(intervalMs(kHeartbeatPeriod), 1);
    std::lock_guard lock(pingShareMutex_);
    PingShare& share = pingShares_[std::size_t(slot)];
    if (share.count == 0 || now - share.periodStart >= period) {
        share.periodStart = now;
        share.count = 0;
    }
    if (share.count >= PING_SHARE_PER_PERIOD)
        return false;
    ++share.count;
    return true;
}

void ReceiveDispatcher::answerParked(const ParkedRequest& request, bool carryOut)
{
    if (request.kind != ParkedRequest::Received)
        return;
    // An accepted connection may have closed while its request waited, and its place gone to
    // another connection: only the one from the request's own address is still its own.
    if (request.conn.accepted() && (!accepted() || !accepted()->acceptedFrom(request.conn.node, request.source)))
        return;
    if (carryOut)
        DispatchDataPacket(request.packet, request.source, request.conn, request.slotHint);
    else
        answerSlotless(CTRL_ALREADY_CONNECTED, request.source, request.conn);
}

void ReceiveDispatcher::reverseRequest(const PacketView& packet, std::span<uint8_t> copy, int slot)
{
    const auto identity = parseIdentity(packet.payload);
    if (!identity || identity->userId[0] == 0)
        return;
    const PeerSlot waiting = kernel_.slotTable().slot(slot);
    if (!waiting.inUse || (waiting.state != SLOT_CONNECT_BACK && waiting.state != SLOT_REQUESTING))
        return;
    // It names its sender as a request does: a user who holds another slot is answered "already
    // connected" on this connection, which then ends, unless the server gives this connection's
    // address for him and no longer that slot's (he came back from elsewhere: that one goes).
    const std::string_view userId = fieldText(identity->userId);
    const std::string address = kernel_.slotAddress(slot);
    for (int other = 0; other < SLOT_COUNT; ++other) {
        const PeerSlot held = kernel_.slotTable().slot(other);
        if (other == slot || !held.inUse || !equalsNoCase(fieldText(held.userId), userId))
            continue;
        if (kernel_.room().Vouch(userId, address) == RoomMembers::Word::Listed &&
            kernel_.room().Vouch(userId, fieldText(held.ipAddress)) == RoomMembers::Word::NotListed) {
            kernel_.releaseMoved(UserHold{UserHold::Held, other, held.occupancy});
            continue;
        }
        debugOutput("kvoCKernel: slot %d: a reverse request in the name of %s, who holds slot %d, answered as "
                    "connected\n",
                    slot, std::string(userId).c_str(), other);
        kernel_.SendControlCommand(slot, CTRL_ALREADY_CONNECTED);
        return;
    }
    // Only a slot that waits for the peer to turn round (connect back, or a relay slot before
    // the requester spoke) takes the sender's identity and becomes requested.
    bool taken = false;
    kernel_.slotTable().update(slot, [&](PeerSlot& s) {
        if (!s.inUse || (s.state != SLOT_CONNECT_BACK && s.state != SLOT_REQUESTING))
            return;
        copyToField(s.alias, fieldText(identity->alias));
        copyToField(s.userId, fieldText(identity->userId));
        s.state = SLOT_REQUESTED;
        taken = true;
    });
    if (taken)
        toSlotWindow(slot, copy);
}

void ReceiveDispatcher::answerSlotless(int32_t code, const std::string& source, const AcceptedConn& conn)
{
    std::array<uint8_t, CAddressedPacketRing::ANSWER_MAX> answer{};
    const std::size_t n = buildBareCommand(answer, 0, code);
    if (conn.accepted()) {
        if (AcceptedLinks* links = accepted()) {
            links->SendOnAccepted(conn.node, answer.data(), n);
            links->RefuseAccepted(conn.node);
        }
        return;
    }
    // An address that a slot holds is a member's: its answer goes before any stranger's.
    const bool member = kernel_.slotTable().FindSourceAddress(source, false) >= 0;
    if (kernel_.rings().answers.Push(source, std::span<const uint8_t>(answer.data(), n), member))
        kernel_.wakeMainSender();
}

void ReceiveDispatcher::DispatchAudioPacket(std::span<const uint8_t> packet, const std::string& source,
                                            const AcceptedConn& conn, int slotHint)
{
    if (strayDatagram(packet, source, conn, slotHint, false))
        return;
    if (slotHint >= SLOT_COUNT || packet.size() > PACKET_MAX_SIZE)
        return;
    std::array<uint8_t, PACKET_MAX_SIZE> buffer{};
    std::copy(packet.begin(), packet.end(), buffer.begin());
    const std::span<uint8_t> copy(buffer);
    const auto view = parsePacket(copy.first(packet.size()));
    if (!view)
        return;
    if (view->head.type == PACKET_CONTROL) {
        const int32_t code = readCommandCode(view->payload).value_or(0);
        if (code == CTRL_RELAY_VOICE_READY) {
            const int slot = senderSlot(source, slotHint, false);
            if (slot >= 0)
                toSlotWindow(slot, copy);
        } else if (code == CTRL_VOICE_LINK) {
            voiceLink(*view, source, conn);
        }
        return;
    }
    if (view->head.type != PACKET_VOICE)
        return;
    const int slot = senderSlot(source, slotHint, true);
    if (slot < 0)
        return;
    setSlotWord(copy, slot);
    kernel_.receiving().voiceIn.Put(copy.data(), copy.size());
}

void ReceiveDispatcher::voiceLink(const PacketView& packet, const std::string& source, const AcceptedConn& conn)
{
    // Only a voice connection accepted here can become a slot's voice link, and only for the
    // slot whose peer it claims to be when it comes from that peer's address and the slot has
    // no link yet: a third party cannot take over another peer's voice.
    AcceptedLinks* links = accepted();
    if (!conn.accepted() || !links)
        return;
    const auto identity = parseIdentity(packet.payload);
    if (!identity || identity->userId[0] == 0)
        return;
    const int slot = kernel_.slotTable().FindUserId(fieldText(identity->userId));
    if (slot < 0)
        return;
    const PeerSlot s = kernel_.slotTable().slot(slot);
    if (!s.inUse || !s.tcpMode || s.voiceLinkUp || fieldText(s.ipAddress) != source)
        return;
    if (links->voiceConnected(slot) || !links->AdoptAccepted(conn.node, slot))
        return;
    kernel_.slotTable().update(slot, [](PeerSlot& p) { p.voiceLinkUp = 1; });
}

int ReceiveDispatcher::DispatchReceived()
{
    int handled = 0;
    while (kernel_.rings().received.Pop(work_.data())) {
        ++handled;
        BoundedReader head(work_.data(), PACKET_HEAD_SIZE);
        const int32_t type = head.i32();
        head.skip(4);
        const int32_t slot = head.i32();
        if (slot < 0 || slot >= SLOT_COUNT)
            continue;
        switch (type) {
        case PACKET_HEARTBEAT:
            if (const KvoHWnd window = kernel_.notices().slotWindow(slot)) {
                if (kernel_.rings().heartbeatsIn.PushRecord(slot, work_.data()))
                    kernel_.post(window, WM_PEERCONN_HEARTBEAT, 0, 0);
            }
            break;
        case PACKET_VIDEO:
            kernel_.receiving().videoIn.Put(work_.data());
            break;
        case PACKET_TEXT:
            kernel_.receiving().textIn.Put(work_.data());
            break;
        case PACKET_BOARD:
            kernel_.receiving().boardIn.Put(work_.data());
            break;
        case PACKET_FILE_DATA:
            if (const int repeated = fileInlet_.Put(work_.data()); repeated >= 0)
                kernel_.notices().postToSlotWindow(repeated, WM_PEERCONN_FILE_DATA_REPEAT, 0);
            break;
        case PACKET_CAMERA_HEAD:
            kernel_.receiving().rmtConIn.Put(work_.data());
            break;
        case PACKET_MIDI:
            kernel_.receiving().midiIn.Put(work_.data());
            break;
        case PACKET_WESCORT:
            kernel_.receiving().wescortIn.Put(work_.data());
            break;
        default:
            break;
        }
    }
    return handled;
}

void ReceiveDispatcher::run(WorkerThread& thread)
{
    do {
        DispatchReceived();
        thread.markReady();
    } while (thread.signal().wait());
}

} // namespace kvo::peer
