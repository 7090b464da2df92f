/*
 * Handles peer messages about the own head and the heads of up to nine peers: a peer takes control
 * with 'T' and a password, the one controller may then send records that the engine runs, and
 * answers and position reports from peers update their entries in the shared record array. connect
 * asks a peer for control and waits on a timer for its answer, and report shows the outcome and
 * posts it to the window that asked. controller_ and askedSlot_ hold -1 when there is none; every
 * send goes through validSlot, so -1 sends nothing.
 */
#include "remote_control.h"

#include "head_protocol.h"
#include "kvo/bounded_stream.h"
#include "kvo/clock.h"

#include <algorithm>
#include <cstring>

namespace kvo::head {
namespace {

bool validSlot(int slot)
{
    // Nine peer slots, 0 to 8; the record array has entry 0 for the own head, so a slot's entry is
    // records[slot + 1].
    return slot >= 0 && slot < 9;
}

} // namespace

std::optional<CameraHeadRecord> decodePeerRecord(const uint8_t* data, unsigned length, const HeadEngine& engine)
{
    // Only an exact-length 'P' message is decoded; the record follows the kind byte field by
    // field.
    if (length != 1 + sizeof(CameraHeadRecord) || data[0] != PEER_RECORD)
        return std::nullopt;
    BoundedReader in(data + 1, sizeof(CameraHeadRecord));
    CameraHeadRecord r{};
    r.notifyWnd = in.i32();
    // The sender's window value is read to keep the field order, then dropped, so posts for this
    // record never go to a window the peer named.
    r.notifyWnd = 0;
    r.command = in.i32();
    r.step = in.i32();
    r.sweepKind = in.i32();
    r.wirelessChannel = in.i32();
    r.moveTickMs = in.i32();
    r.presetIndex = in.i32();
    for (HeadPreset& p : r.presets) {
        p.pan = in.i32();
        p.tilt = in.i32();
        in.bytes(p.name, sizeof p.name);
        p.name[sizeof p.name - 1] = 0;
    }
    for (HeadPathPoint& p : r.path) {
        p.pan = in.i32();
        p.tilt = in.i32();
    }
    r.targetTilt = in.i32();
    r.targetPan = in.i32();
    r.currentTilt = in.i32();
    r.currentPan = in.i32();
    r.tiltCentre = in.i32();
    r.panCentre = in.i32();
    if (!in.ok())
        return std::nullopt;
    const HeadRange& range = engine.range();
    // Peer values are held to fixed limits and to the own head's range; for instance step 9
    // becomes 5 and a tick of 2 ms becomes 10.
    r.step = std::clamp(r.step, 1, 5);
    r.wirelessChannel = std::clamp(r.wirelessChannel, -1, 3);
    r.moveTickMs = std::clamp(r.moveTickMs, 10, 10000);
    if (r.presetIndex < 0 || r.presetIndex >= KVO_HEAD_PRESETS)
        r.presetIndex = -1;
    r.targetPan = range.pan(r.targetPan);
    r.targetTilt = range.tilt(r.targetTilt);
    r.currentPan = range.pan(r.currentPan);
    r.currentTilt = range.tilt(r.currentTilt);
    clampHeadPositions(r, range);
    return r;
}

void RemoteControl::send(int slot, const uint8_t* data, int length)
{
    if (validSlot(slot))
        ports_.sendToPeer(slot, data, length);
}

void RemoteControl::sendKind(int slot, uint8_t kind)
{
    send(slot, &kind, 1);
}

CameraHeadRecord* RemoteControl::peerEntry(int slot)
{
    CameraHeadRecord* recs = engine_.records();
    return recs && validSlot(slot) ? &recs[slot + 1] : nullptr;
}

void RemoteControl::onDataArrived(int slot)
{
    if (!validSlot(slot))
        return;
    uint8_t buffer[4096] = {};
    const unsigned length = ports_.takeFromPeer(slot, buffer);
    if (length > 0)
        onMessage(slot, buffer, length);
}

void RemoteControl::controllerChanged(int slot)
{
    ports_.post(localControl_, WM_LOCRMTCON_CONTROLLER_CHANGED, 0, slot);
}

void RemoteControl::onMessage(int slot, const uint8_t* data, unsigned length)
{
    if (!validSlot(slot) || length == 0)
        return;
    // Reads the 32-bit value at a byte offset; each call starts a new bounded reader over the
    // whole message.
    auto intAt = [&](unsigned offset) -> int32_t {
        BoundedReader in(data, length);
        in.skip(offset);
        return in.i32();
    };
    switch (data[0]) {
    case PEER_RECORD: {
        // Records from any other peer, or while the link is closed or remote control is off, are
        // dropped with no answer.
        if (!ports_.linkOpen() || !settings_.allowRemote || slot != controller_)
            return;
        if (const auto record = decodePeerRecord(data, length, engine_))
            engine_.runCommand(*record, false);
        return;
    }
    case PEER_TAKE: takeControl(slot, data, length); return;
    default: break;
    }
    // Answers to a request of ours are taken only from the peer that was asked.
    const bool fromAsked = slot == askedSlot_;
    CameraHeadRecord* entry = peerEntry(slot);
    switch (data[0]) {
    case PEER_ACCEPTED:
        // The 21-byte answer is the kind and five ints as takeControl writes them: pan at 1, tilt
        // at 5, channel at 9, tilt centre at 13, pan centre at 17.
        if (!fromAsked || length < 21)
            return;
        connectResult_ = CONNECT_OK;
        if (entry) {
            // What the peer says of its head is held to what a head can report.
            auto centre = [](int32_t v) { return HeadRange::knownCentre(v) ? v : kCentreFallback; };
            // Centres are set before HeadRange::of reads them, so the reported position is held to
            // the range they give.
            entry->tiltCentre = centre(intAt(13));
            entry->panCentre = centre(intAt(17));
            const HeadRange range = HeadRange::of(*entry);
            entry->currentPan = range.pan(intAt(1));
            entry->currentTilt = range.tilt(intAt(5));
            entry->wirelessChannel = std::clamp(intAt(9), -1, 3);
            clampHeadPositions(*entry, range);
            ports_.post(KvoHWnd(uint32_t(entry->notifyWnd)), WM_HEADWND_POSITION_CHANGED, 0, 0);
        }
        break;
    case PEER_WRONG_PASSWORD:
        if (fromAsked)
            connectResult_ = CONNECT_BAD_PASSWORD;
        break;
    case PEER_NOT_ALLOWED:
        if (fromAsked)
            connectResult_ = CONNECT_NOT_ALLOWED;
        break;
    case PEER_ALREADY:
        if (fromAsked)
            connectResult_ = CONNECT_ALREADY;
        break;
    case PEER_ENDED:
        if (!fromAsked)
            return;
        connectResult_ = CONNECT_TAKEN_OVER;
        // The wait ends at once here, and report runs now rather than from the connect timer.
        ports_.killTimer(TIMER_CONNECT_WAIT);
        // The control asked for is over: the peer's further words of it answer nothing.
        askedSlot_ = -1;
        report();
        break;
    case PEER_POSITION: {
        // The 17-byte report carries pan at 1, tilt at 5, channel at 9 and a moving flag at 13;
        // the flag maps to 1 for moving and 2 for stopped, the same values 'R' and 'S' post.
        if (length < 17 || !entry)
            return;
        const HeadRange range = HeadRange::of(*entry);
        entry->currentPan = range.pan(intAt(1));
        entry->currentTilt = range.tilt(intAt(5));
        entry->wirelessChannel = std::clamp(intAt(9), -1, 3);
        ports_.post(KvoHWnd(uint32_t(entry->notifyWnd)), WM_HEADWND_POSITION_CHANGED, 0, 0);
        ports_.post(ports_.uiParent(), WM_HUB_HEAD_MOVING, uintptr_t(slot + 1), intAt(13) ? 1 : 2);
        break;
    }
    case PEER_STARTED:
        if (entry)
            entry->command = CMD_PAN_MIN;
        ports_.post(ports_.uiParent(), WM_HUB_HEAD_MOVING, uintptr_t(slot + 1), 1);
        break;
    case PEER_STOPPED:
        if (entry)
            entry->command = CMD_STOP;
        ports_.post(ports_.uiParent(), WM_HUB_HEAD_MOVING, uintptr_t(slot + 1), 2);
        break;
    default: break;
    }
}

void RemoteControl::takeControl(int slot, const uint8_t* data, unsigned length)
{
    if (length != 1 + kPasswordField)
        return;
    // Without a password nobody could prove anything: control is refused, as when not allowed.
    if (!settings_.allowRemote || !settings_.hasPassword()) {
        sendKind(slot, PEER_NOT_ALLOWED);
        return;
    }
    const char* typed = reinterpret_cast<const char*>(data + 1);
    // strnlen stops at kMaxPassword, so a field with no zero byte is cut at 10 characters.
    const std::string password(typed, strnlen(typed, kMaxPassword));
    if (!settings_.checkPassword(password)) {
        // A wrong password from the current controller also takes its control away.
        if (slot == controller_) {
            controller_ = -1;
            controllerChanged(0);
        }
        // The answer waits, one pending per slot, so that passwords cannot be tried quickly.
        if (!wrongPending_[std::size_t(slot)]) {
            wrongPending_[std::size_t(slot)] = true;
            ports_.setTimer(TIMER_WRONG_PASSWORD_BASE + uintptr_t(slot), intervalMs(kWrongPasswordDelay));
        }
        return;
    }
    if (slot == controller_) {
        sendKind(slot, PEER_ALREADY);
        return;
    }
    // A movement the previous controller started is stopped, while one started locally keeps
    // running.
    if (!engine_.lastCommandLocal())
        engine_.stopMovement();
    if (controller_ >= 0)
        sendKind(controller_, PEER_ENDED);
    controller_ = slot;
    controllerChanged(slot);
    // The answer is the kind and five ints, 21 bytes, the layout onMessage reads for 'U'; when no
    // records were handed over, zeros are sent.
    uint8_t u[21];
    const CameraHeadRecord* own = engine_.records();
    const CameraHeadRecord zero{};
    if (!own)
        own = &zero;
    BoundedWriter out(u, sizeof u);
    out.u8(PEER_ACCEPTED);
    out.i32(own->currentPan);
    out.i32(own->currentTilt);
    out.i32(own->wirelessChannel);
    out.i32(own->tiltCentre);
    out.i32(own->panCentre);
    send(slot, u, sizeof u);
}

void RemoteControl::reportToController(const uint8_t* message, int length)
{
    // With no controller, controller_ is -1 and send drops the message.
    send(controller_, message, length);
}

void RemoteControl::endControl()
{
    // Unlike peerLeft, this stops movement even when it was started locally.
    engine_.stopMovement();
    if (controller_ >= 0)
        sendKind(controller_, PEER_ENDED);
    controller_ = -1;
    controllerChanged(0);
}

void RemoteControl::peerLeft(int slot)
{
    // The slot < 0 test keeps a call with -1 from matching controller_ when nobody controls.
    if (slot != controller_ || slot < 0)
        return;
    controller_ = -1;
    controllerChanged(0);
    if (!engine_.lastCommandLocal())
        engine_.stopMovement();
}

void RemoteControl::remoteControlTurnedOff()
{
    // Only the peer is told; controller_ is left as it is.
    if (controller_ >= 0)
        sendKind(controller_, PEER_ENDED);
}

void RemoteControl::sendRecord(int slot, const CameraHeadRecord& record)
{
    // The peer holds what arrives to its own head's range; what leaves is already within the
    // range the peer told us.
    CameraHeadRecord sent = record;
    // The record's bytes go out as they lie in memory, its window value included.
    clampHeadPositions(sent, HeadRange::of(sent));
    uint8_t p[1 + sizeof(CameraHeadRecord)];
    p[0] = PEER_RECORD;
    std::memcpy(p + 1, &sent, sizeof sent);
    send(slot, p, sizeof p);
}

void RemoteControl::connect(KvoHWnd notify, int slot)
{
    connectNotify_ = notify;
    connectResult_ = CONNECT_NO_RESPONSE;
    const std::optional<std::string> password = ports_.askPassword();
    // A cancelled prompt is reported at once and nothing is sent.
    if (!password) {
        connectResult_ = CONNECT_CANCELLED;
        report();
        return;
    }
    // The field is zero-filled and at most 10 bytes are copied, so its last byte stays zero.
    uint8_t t[1 + kPasswordField] = {};
    t[0] = PEER_TAKE;
    std::memcpy(t + 1, password->data(), std::min<std::size_t>(password->size(), kMaxPassword));
    askedSlot_ = slot;
    send(slot, t, sizeof t);
    waitTicks_ = 0;
    // With the default 200 ms tick and kConnectWaitTicks of 25, an unanswered request is reported
    // as no response after about five seconds.
    ports_.setTimer(TIMER_CONNECT_WAIT, intervalMs(kConnectWaitTick));
}

void RemoteControl::report()
{
    static const char* const texts[] = {"Sorry, no response.",
                                        nullptr,
                                        "Invalid Password.",
                                        "You are not allowed to control this camera remotely.",
                                        "Disconnected, somebody is using this controller.",
                                        "Already connected.",
                                        nullptr};
    // Results with a null text, OK and cancelled, show no box; the result is posted in every case.
    if (connectResult_ >= 0 && connectResult_ <= CONNECT_CANCELLED && texts[connectResult_])
        ports_.messageBox(texts[connectResult_]);
    ports_.post(connectNotify_, WM_RMTCONREQ_CONNECT_RESULT, 0, connectResult_);
}

void RemoteControl::onTimer(uintptr_t id)
{
    if (id == TIMER_CONNECT_WAIT) {
        ++waitTicks_;
        // Any answer that set the result ends the wait on the next tick.
        if (connectResult_ != CONNECT_NO_RESPONSE || waitTicks_ >= kConnectWaitTicks) {
            ports_.killTimer(TIMER_CONNECT_WAIT);
            report();
        }
        return;
    }
    // Timers 20 to 28 belong to slots 0 to 8; each fires once, sends the delayed 'V' and clears
    // the pending mark so the next wrong try arms it again.
    if (id >= TIMER_WRONG_PASSWORD_BASE && id < TIMER_WRONG_PASSWORD_BASE + 9) {
        const int slot = int(id - TIMER_WRONG_PASSWORD_BASE);
        ports_.killTimer(id);
        wrongPending_[std::size_t(slot)] = false;
        sendKind(slot, PEER_WRONG_PASSWORD);
    }
}

} // namespace kvo::head
