#include "slots/connect_requests.h"

#include "wire/control_commands.h"
#include "wire/fixed_text.h"
#include "wire/identity_record.h"
#include "kvo/bounded_stream.h"
#include "kvo/clock.h"
#include "kvo/debug.h"
#include "kvo/net.h"
#include "kvo/peer_messages.h"
#include "slots/peer_conn_window.h"
#include "slots/slot_table.h"
#include "peer_intervals.h"
#include "peer_kernel.h"
#include "queues/reply_timeout_messages.h"

#include <cstring>
#include <optional>
#include <vector>

namespace kvo::peer {

void EncodeConnectRequest(const ConnectRequest& request, uint8_t* record)
{
    BoundedWriter out(record, CONNECT_REQUEST_SIZE);
    out.i32(0);
    out.i32(request.kind);
    out.i32(request.slot);
    out.i32(request.mode);
    out.bytes(request.address, sizeof request.address);
    out.i32(request.relayNumber);
    out.i32(request.requester);
    out.bytes(request.userId, sizeof request.userId);
}

ConnectRequest DecodeConnectRequest(const uint8_t* record)
{
    BoundedReader in(record, CONNECT_REQUEST_SIZE);
    ConnectRequest request;
    in.skip(4);
    request.kind = in.i32();
    request.slot = in.i32();
    request.mode = in.i32();
    in.bytes(request.address, sizeof request.address);
    request.address[sizeof request.address - 1] = 0;
    request.relayNumber = in.i32();
    request.requester = in.i32();
    in.bytes(request.userId, sizeof request.userId);
    request.userId[sizeof request.userId - 1] = 0;
    return request;
}

namespace {

bool fits(const char* text)
{
    return strnlen(text, CONNECT_TEXT_FIELD) < CONNECT_TEXT_FIELD;
}

void push(PeerKernel& kernel, const ConnectRequest& request)
{
    uint8_t record[CONNECT_REQUEST_SIZE];
    EncodeConnectRequest(request, record);
    kernel.rings().connectRequests.Push(record);
    kernel.wakeConnectWorker();
}

// The slot in use at that address, or -1.
int slotAtAddress(PeerKernel& kernel, std::string_view address)
{
    for (int slot = 0; slot < SLOT_COUNT; ++slot) {
        const PeerSlot s = kernel.slotTable().slot(slot);
        if (s.inUse && fieldText(s.ipAddress) == address)
            return slot;
    }
    return -1;
}

// An own request to that peer taken the slot and not answered yet.
bool ownRequestWaits(const PeerSlot& s, std::string_view userId)
{
    return s.inUse && s.connectMode > 0 && (s.state == SLOT_CONNECT_BACK || s.state == SLOT_REQUESTING) &&
           equalsNoCase(fieldText(s.userId), userId);
}

void holdBehind(PeerKernel& kernel, const ConnectRequest& request, int slot)
{
    debugOutput("kvoCKernel: the connection to %s in mode %d waits: the request in slot %d is not answered yet\n",
                request.userId, request.mode, slot);
    kernel.heldConnects().Hold(request, slot, kernel.slotTable().slot(slot).occupancy, tickCount());
}

// Opens the TCP data and voice connections of a slot in TCP mode and gives them to the slot's
// readers. On failure the slot is freed without notice.
bool openTcpPair(PeerKernel& kernel, int slot, const net::Address& to)
{
    net::Socket data = net::Socket::tcp(), voice = net::Socket::tcp();
    const uint32_t timeout = intervalMs(kTcpConnectTimeout);
    if (!data.valid() || !data.connect(net::Address{to.ip, PORT_DATA}, timeout) || !voice.valid() ||
        !voice.connect(net::Address{to.ip, PORT_VOICE}, timeout) || !kernel.transport().core()) {
        kernel.slotTable().ResetSlot(slot);
        return false;
    }
    // As on the accepting side (its listeners set it): a block and its acknowledgement are
    // small writes that must not wait for delayed acknowledgements.
    data.setNoDelay(true);
    voice.setNoDelay(true);
    return kernel.transport().attachTcp(slot, std::move(data), std::move(voice));
}

bool writeDirect(PeerKernel& kernel, Port port, int slot, const uint8_t* packet, std::size_t length)
{
    return length != 0 && kernel.transport().writeTcp(port, slot, packet, length);
}

void connectToPeer(PeerKernel& kernel, const ConnectRequest& request)
{
    int mode = request.mode;
    if (mode < 1 || mode > 5)
        return;
    // Behind a firewall or on a wireless LAN only TCP gets through.
    if (mode <= 3 && (kernel.policy().firewall.load() || kernel.policy().wirelessLan.load()))
        mode = 3;
    const std::string_view text = trimText(fieldText(request.address));
    if (text.empty())
        return;
    const auto resolved = net::resolve(text, PORT_DATA);
    if (!resolved)
        return;
    const std::string address = resolved->ipText();

    SlotClaim claim;
    claim.address = address;
    claim.userId = fieldText(request.userId);
    claim.connectMode = mode;
    claim.requester = request.requester;
    claim.requireWindow = true;
    claim.recordBusyUserId = true;

    if (mode == 5) {
        if (request.relayNumber % 2 == 0)
            return;
        for (int slot = 0; slot < SLOT_COUNT; ++slot) {
            const PeerSlot s = kernel.slotTable().slot(slot);
            if (!s.inUse)
                continue;
            if (equalsNoCase(fieldText(s.ipAddress), address) && s.relayNumber == request.relayNumber)
                return;
            if (request.requester && equalsNoCase(fieldText(s.userId), claim.userId)) {
                if (ownRequestWaits(s, claim.userId))
                    holdBehind(kernel, request, slot);
                return;
            }
        }
        claim.state = SLOT_REQUESTING;
        claim.tcpMode = 1;
        claim.relayNumber = request.relayNumber;
        const int slot = kernel.slotTable().TakeSlot(claim);
        if (slot < 0 || !openTcpPair(kernel, slot, *resolved))
            return;
        // Each wait is armed before its join leaves: an answer that comes at once finds it
        // there to cancel.
        uint8_t packet[PACKET_HEAD_SIZE + 8];
        kernel.timeouts().Arm(slot, CTRL_RELAY_DATA_READY, intervalMs(kRelayReadyTimeout));
        writeDirect(kernel, Port::Data, slot, packet,
                    buildArgumentCommand(packet, 0, CTRL_RELAY_JOIN, request.relayNumber));
        kernel.timeouts().Arm(slot, CTRL_RELAY_VOICE_READY, intervalMs(kRelayReadyTimeout));
        writeDirect(kernel, Port::Voice, slot, packet,
                    buildArgumentCommand(packet, 0, CTRL_RELAY_VOICE_JOIN, request.relayNumber + 1));
        return;
    }

    // The peer asked through the server to be connected to (he came back) may still hold the
    // address with a connection that ended on his side: it goes, as his own request makes it go.
    // One that looks alive is asked whether it stands; the request waits for the answer and
    // goes on only when the connection is gone.
    const UserHold hold = kernel.slotTable().JudgeUserHold(claim.userId, -1);
    // The server gives this address for him and no longer the one his slot holds: he came
    // back from elsewhere, and whatever holds his old address keeps him out no longer.
    if (hold.kind != UserHold::Absent &&
        kernel.room().Vouch(claim.userId, address) == RoomMembers::Word::Listed &&
        kernel.room().Vouch(claim.userId, kernel.slotAddress(hold.slot)) == RoomMembers::Word::NotListed) {
        kernel.releaseMoved(hold);
    } else if (hold.kind != UserHold::Absent && hold.kind != UserHold::Held &&
        fieldText(kernel.slotTable().slot(hold.slot).ipAddress) == address) {
        if (hold.kind == UserHold::Ended) {
            kernel.releaseEnded(hold);
        } else if (kernel.probes().StoodWithin(hold.slot, hold.occupancy, tickCount(),
                                               intervalMs(kLivenessProbeWindow))) {
            return; // it answered just now: it stands
        } else {
            ParkedRequest parked;
            parked.kind = ParkedRequest::Own;
            parked.own = request;
            kernel.askConnection(hold, std::move(parked));
            return;
        }
    }
    const int inUse = slotAtAddress(kernel, address);
    if (inUse >= 0 && address != kernel.slotTable().ownAddress() &&
        ownRequestWaits(kernel.slotTable().slot(inUse), claim.userId)) {
        holdBehind(kernel, request, inUse);
        return;
    }
    if (address == kernel.slotTable().ownAddress() || inUse >= 0) {
        debugOutput("kvoCKernel: no connection to %s at %s: the address is %s\n", std::string(claim.userId).c_str(), address.c_str(),
                    address == kernel.slotTable().ownAddress() ? "our own" : "in use by a slot");
        return;
    }
    claim.state = mode == 4 ? SLOT_CONNECT_BACK : SLOT_REQUESTING;
    claim.tcpMode = mode >= 3 ? 1 : 0;
    const int slot = kernel.slotTable().TakeSlot(claim);
    if (slot < 0) {
        debugOutput("kvoCKernel: no connection to %s at %s: no free slot\n", std::string(claim.userId).c_str(), address.c_str());
        return;
    }
    if (mode >= 3 && !openTcpPair(kernel, slot, *resolved))
        return;
    if (mode == 4) {
        // Armed before the invitation leaves: the peer's 161 may be handled before this
        // thread runs again, and must find the wait there to cancel.
        std::vector<uint8_t> packet(PACKET_MAX_SIZE);
        kernel.timeouts().Arm(slot, CTRL_REVERSE_REQUEST, intervalMs(kConnectBackTimeout));
        writeDirect(kernel, Port::Data, slot, packet.data(),
                    buildIdentityCommand(packet, slot, CTRL_CONNECT_BACK, kernel.slotTable().ownAlias(),
                                         kernel.slotTable().selfString()));
        return;
    }
    kernel.notices().postToSlotWindow(slot, WM_PEERCONN_SEND_REQUEST);
}

} // namespace

int QueueConnect(PeerKernel& kernel, int mode, const char* address, int relayNumber, int requester,
                 const char* userId)
{
    if (!address || !userId || trimText(address).empty() || trimText(userId).empty() || !fits(address) ||
        !fits(userId))
        return 0;
    ConnectRequest request;
    request.kind = CONNECT_TO_PEER;
    request.mode = mode;
    copyToField(request.address, address);
    request.relayNumber = relayNumber;
    request.requester = requester;
    copyToField(request.userId, userId);
    push(kernel, request);
    return 1;
}

int QueueChannelConnect(PeerKernel& kernel, int32_t kind, int slot)
{
    ConnectRequest request;
    request.kind = kind;
    request.slot = slot;
    push(kernel, request);
    return 1;
}

void CarryOutConnectRequest(PeerKernel& kernel, const ConnectRequest& request)
{
    switch (request.kind) {
    case CONNECT_TO_PEER:
        connectToPeer(kernel, request);
        break;
    case CONNECT_SHARING_CHANNEL:
    case CONNECT_BOARD_CHANNEL:
        kernel.connectChannel(request.kind, request.slot);
        kernel.notices().notify(kernel.windows().comm,
                      request.kind == CONNECT_SHARING_CHANNEL ? WM_COMMMNGR_AS_LINK_DONE : WM_COMMMNGR_BOARD_LINK_DONE);
        break;
    default:
        break;
    }
}

void RetryHeldConnects(PeerKernel& kernel)
{
    for (const ConnectRequest& request :
         kernel.heldConnects().TakeReleased(kernel.slotTable(), tickCount(), 2 * intervalMs(kConnectRequestTimeout)))
        CarryOutConnectRequest(kernel, request);
}

void RunConnectWorker(PeerKernel& kernel, WorkerThread& thread)
{
    uint8_t record[CONNECT_REQUEST_SIZE];
    do {
        while (!thread.signal().stopped() && kernel.rings().connectRequests.Pop(record))
            CarryOutConnectRequest(kernel, DecodeConnectRequest(record));
        // Slots that reset or connect wake this thread: a held request may go on now.
        if (!thread.signal().stopped())
            RetryHeldConnects(kernel);
        thread.markReady();
    } while (thread.signal().wait());
}

void HeldConnects::Hold(const ConnectRequest& request, int slot, uint32_t taking, uint32_t now)
{
    std::lock_guard lock(mutex_);
    std::erase_if(held_, [&](const Held& h) {
        return h.request.mode == request.mode && equalsNoCase(fieldText(h.request.userId), fieldText(request.userId));
    });
    if (held_.size() >= kMaxHeld)
        held_.erase(held_.begin());
    held_.push_back(Held{request, slot, taking, now});
}

std::vector<ConnectRequest> HeldConnects::TakeReleased(SlotTable& table, uint32_t now, uint32_t maxWaitMs)
{
    std::vector<ConnectRequest> released;
    std::lock_guard lock(mutex_);
    std::erase_if(held_, [&](const Held& h) {
        const PeerSlot s = table.slot(h.slot);
        if (s.inUse && s.occupancy == h.taking) {
            // Still the earlier request's: it waits on, or it connected him and this one is moot.
            return s.state == SLOT_CONNECTED || now - h.since > maxWaitMs;
        }
        released.push_back(h.request);
        return true;
    });
    return released;
}

} // namespace kvo::peer
