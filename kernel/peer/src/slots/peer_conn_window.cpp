/*
 * Runs one slot's connection handshake on the window's thread. The constructor registers the
 * window with the slot table, the media receive queues and the reply time-outs so they can post to
 * it, and onMessage dispatches those posts. controlCommand pops each filed control command from
 * the slot's ring and routes it by code to the request, answer, refusal, disconnect and flag
 * handlers. Those handlers move the slot between requested, requesting and connected through the
 * slot table and notify the manager windows. A peer's request is answered automatically or through
 * a prompter dialog, whose late answers are filtered by a generation counter and a liveness token.
 */
#include "slots/peer_conn_window.h"

#include "wire/fixed_text.h"
#include "threads/heartbeat.h"
#include "wire/identity_record.h"
#include "kvo/clock.h"
#include "kvo/debug.h"
#include "kvo/peer_messages.h"
#include "kvo/prompter.h"
#include "peer_intervals.h"
#include "peer_kernel.h"
#include "queues/reply_timeout_messages.h"
#include "wire/wire_packet.h"

#include <utility>
#include <vector>

namespace kvo::peer {

CPeerConnWnd::CPeerConnWnd(PeerKernel& kernel, KvoHWnd parent, int slot)
    : HiddenWindow(parent, CHILD_ID_PEER_CONN_WND), kernel_(kernel), slot_(slot)
{
    const KvoHWnd self = hwnd();
    // Recording the window in the slot's side record lets TakeSlot with requireWindow choose this
    // slot, since it skips slots whose slotWindow is 0.
    kernel_.slotTable().updateSide(slot_, [self](SlotSideRecord& r) { r.slotWindow = self; });
    // The first element is cast so the braced list deduces as CMediaReceiveQueue* for all six
    // queues, whose members have different types.
    for (CMediaReceiveQueue* q : {static_cast<CMediaReceiveQueue*>(&kernel_.receiving().videoIn), &kernel_.receiving().voiceIn,
                                  &kernel_.receiving().textIn, &kernel_.receiving().boardIn, &kernel_.receiving().fileIn, &kernel_.receiving().wescortIn})
        q->SetSlotWindow(slot_, self);
    kernel_.timeouts().SetSlotWindow(slot_, self);
    // A repeating timer: each WM_TIMER with TIMER_STATS takes a traffic snapshot of this slot in
    // four receive queues.
    setTimer(self, TIMER_STATS, intervalMs(kStatsSnapshotPeriod));
}

CPeerConnWnd::~CPeerConnWnd()
{
    // Passes false, so the user-answer time-out stays armed.
    closeDialog(false);
    const KvoHWnd self = hwnd();
    // The entry is cleared only while it still names this window, so a window registered for the
    // slot later keeps its entry.
    kernel_.slotTable().updateSide(slot_, [self](SlotSideRecord& r) {
        if (r.slotWindow == self)
            r.slotWindow = 0;
    });
}

intptr_t CPeerConnWnd::onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    switch (message) {
    case WM_PEERCONN_CONTROL_COMMAND:
        controlCommand();
        break;
    case WM_PEERCONN_HEARTBEAT:
        heartbeat();
        break;
    case WM_PEERCONN_PROBE_SETTLE:
        kernel_.settleProbe(slot_);
        break;
    case WM_PEERCONN_SEND_REQUEST:
        sendRequest(CTRL_CONNECT_REQUEST);
        break;
    case WM_PEERCONN_REQUEST_TIMEOUT:
        // The request was answered and its connection stands: only an earlier attempt's wait
        // can run out now, and it must not end what stands.
        if (const PeerSlot s = kernel_.slotTable().slot(slot_); s.inUse && s.state == SLOT_CONNECTED)
            break;
        // The user id is read again because the slot may have changed since the check above.
        debugOutput("kvoCKernel: slot %d: no answer from %s to the connect request, given up\n", slot_,
                    std::string(fieldText(kernel_.slotTable().slot(slot_).userId)).c_str());
        // The slot is closed before the community manager hears of the time-out, so that manager
        // sees the slot already reset.
        closeAndReset();
        kernel_.notices().notify(kernel_.windows().comm, WM_COMMMNGR_REQUEST_TIMEOUT, slot_);
        break;
    // This wait is armed by accept and connectRequest when the accept is sent; it fires when the
    // requester never sends CTRL_CONFIRM.
    case WM_PEERCONN_CONFIRM_TIMEOUT:
        debugOutput("kvoCKernel: slot %d: %s did not confirm the accepted request, given up\n", slot_,
                    std::string(fieldText(kernel_.slotTable().slot(slot_).userId)).c_str());
        closeAndReset();
        break;
    case WM_PEERCONN_ANSWER_TIMEOUT: {
        // False: the answer time-out has just fired, so there is nothing to cancel, only a dialog
        // box to withdraw.
        closeDialog(false);
        const PeerSlot s = kernel_.slotTable().slot(slot_);
        // A request that was accepted or closed before the time-out fired is left alone; only one
        // still awaiting an answer is refused.
        if (s.inUse && s.state == SLOT_REQUESTED)
            refuse();
        break;
    }
    case WM_PEERCONN_DISCONNECT:
        disconnect();
        break;
    case WM_PEERCONN_ALL_RESET:
        // The change is posted only when a community window is registered.
        if (kernel_.windows().comm.load() != 0)
            kernel_.notices().postPeerChange(PeerChange::AllLost, slot_);
        break;
    case WM_TIMER:
        // Only the voice, video, text and board queues are snapshotted; the file and wescort
        // queues get the slot window but no snapshot here.
        if (wParam == TIMER_STATS) {
            for (CMediaReceiveQueue* q : {static_cast<CMediaReceiveQueue*>(&kernel_.receiving().voiceIn),
                                          static_cast<CMediaReceiveQueue*>(&kernel_.receiving().videoIn), &kernel_.receiving().textIn,
                                          &kernel_.receiving().boardIn})
                q->TakeSnapshot(slot_);
        } else if (wParam == TIMER_VOICE_LINK) {
            // Killing the timer first makes the voice link a one-shot: the timer fires once per
            // scheduleVoiceLink.
            killTimer(hwnd(), TIMER_VOICE_LINK);
            sendVoiceLink();
        }
        break;
    default:
        // Every other message goes to the file transfer, and the result is 1 only when it handled
        // it. Without a file transfer the result is 0.
        if (kernel_.fileTransfer())
            return kernel_.fileTransfer()->onMessage(slot_, message, wParam, lParam) ? 1 : 0;
        break;
    }
    return 0;
}

void CPeerConnWnd::controlCommand()
{
    // One buffer of the largest packet size, because the ring hands over a whole packet together
    // with the occupancy it was filed under.
    std::vector<uint8_t> packet(PACKET_MAX_SIZE);
    uint32_t occupancy = 0;
    // Nothing filed for the slot leaves nothing to do.
    if (!kernel_.rings().controlIn.Pop(slot_, packet.data(), &occupancy))
        return;
    // Filed for the slot's earlier peer, whose connection went while it waited here and whose
    // new request took the slot again: his goodbye must not end the new connection.
    if (const PeerSlot now = kernel_.slotTable().slot(slot_); now.inUse && occupancy != now.occupancy)
        return;
    // A packet that fails to parse, or that is not a control command, is dropped with no reply.
    const auto view = parsePacket(std::span<const uint8_t>(packet.data(), packetSizeOf(packet)));
    if (!view)
        return;
    const auto command = parseControlCommand(*view);
    if (!command)
        return;
    const int32_t code = command->code;
    // A reverse request answers this side's own call to connect back, so its wait is cancelled
    // before it is handled as a request.
    if (code == CTRL_REVERSE_REQUEST)
        kernel_.timeouts().Cancel(slot_, CTRL_REVERSE_REQUEST);
    // One snapshot, taken before any handler runs; handlers that change the slot read it again
    // themselves.
    const PeerSlot s = kernel_.slotTable().slot(slot_);
    switch (code) {
    // The peer asks to be called back, so this side sends a reverse request and starts its own
    // answer wait.
    case CTRL_CONNECT_BACK:
        sendRequest(CTRL_REVERSE_REQUEST);
        break;
    case CTRL_CONNECT_REQUEST:
    case CTRL_REVERSE_REQUEST:
        connectRequest(*command);
        break;
    case CTRL_ACCEPT:
        requestAnswered(*command);
        // After the managers were told: what the peer sent behind his acceptance comes to
        // them as his.
        kernel_.releaseEarlyData(slot_, s.occupancy);
        break;
    case CTRL_CONFIRM:
        // The acceptor's side: the requester confirmed; the connection stands.
        if (s.inUse && s.state == SLOT_CONNECTED) {
            kernel_.timeouts().Cancel(slot_, CTRL_CONFIRM);
            // On the acceptor's side only TCP mode with connect mode 4 schedules the voice link;
            // requestAnswered does this for mode 3 on the requester's side.
            if (s.tcpMode && s.connectMode == 4)
                scheduleVoiceLink();
            kernel_.notices().notify(kernel_.windows().comm, WM_COMMMNGR_REQUEST_CLOSED);
            kernel_.notices().postPeerChange(PeerChange::Plain, slot_);
        }
        break;
    case CTRL_NO_FREE_LINE:
    case CTRL_REJECTED:
    case CTRL_REFUSED:
    case CTRL_ALREADY_CONNECTED:
        // A refusal answers a request, and a connection asks nothing: one that reaches it was
        // meant for a request made in the peer's name from his address (a second program
        // there, a forged source), and must not end the connection that request left standing.
        if (s.inUse && s.state == SLOT_CONNECTED) {
            debugOutput("kvoCKernel: slot %d: refusal %d for a connection that asked nothing, ignored\n", slot_, code);
            break;
        }
        // CTRL_ALREADY_CONNECTED is not reported as a refusal; every other refusal code goes to
        // refusalReceived.
        if (code != CTRL_ALREADY_CONNECTED) {
            refusalReceived(code);
            break;
        }
        debugOutput("kvoCKernel: slot %d: %s says we are connected already\n", slot_, std::string(fieldText(s.userId)).c_str());
        // Only the answer wait is cancelled and the slot closed; the community manager gets no
        // answer notice for this code.
        kernel_.timeouts().Cancel(slot_, KEY_CONNECT_ANSWER);
        closeAndReset();
        break;
    case CTRL_DISCONNECT:
        // The slot is reset first, then the alias and any file transfer of the slot are cleared,
        // and only then is the peer change posted.
        if (s.inUse) {
            closeAndReset();
            connectionEnded();
            kernel_.notices().postPeerChange(PeerChange::Plain, slot_);
        }
        break;
    case CTRL_DATA_TRANS_STATUS:
        if (s.inUse) {
            // The peer's flags are stored as 0 or 1; managers and senders then read the new
            // values.
            kernel_.slotTable().StorePeerFlags(slot_, command->flags);
            kernel_.notices().postPeerChange(PeerChange::Plain, slot_);
            // The senders report their enables from the new flags.
            kernel_.wakeMainSender();
            kernel_.wakeVoiceSender();
        }
        break;
    case CTRL_AS_COMMAND:
        // The command's argument goes as wParam, with the slot as lParam.
        kernel_.notices().notify(kernel_.windows().as, WM_ASMNGR_PEER_COMMAND, slot_, uintptr_t(command->argument));
        break;
    case CTRL_COMM_COMMAND:
        kernel_.notices().notify(kernel_.windows().comm, WM_COMMMNGR_PEER_COMMAND, slot_, uintptr_t(command->argument));
        break;
    case CTRL_RELAY_DATA_READY:
        // The relay reports that data can flow. Only the side that made the request turns round
        // with a reverse request.
        kernel_.timeouts().Cancel(slot_, CTRL_RELAY_DATA_READY);
        if (s.inUse && s.requester)
            sendRequest(CTRL_REVERSE_REQUEST);
        break;
    case CTRL_RELAY_VOICE_READY:
        kernel_.timeouts().Cancel(slot_, CTRL_RELAY_VOICE_READY);
        // The table's update re-checks inUse under its lock, so a slot freed meanwhile is not
        // marked.
        kernel_.slotTable().update(slot_, [](PeerSlot& p) {
            if (p.inUse)
                p.voiceLinkUp = 1;
        });
        break;
    case CTRL_RELAY_READY:
        kernel_.timeouts().Cancel(slot_, CTRL_RELAY_READY);
        break;
    default:
        // File-transfer commands form a contiguous code range; any other unknown code is ignored.
        if (code >= CTRL_FILE_OFFER && code <= CTRL_FILE_DONE_ACK && kernel_.fileTransfer())
            kernel_.fileTransfer()->onCommand(slot_, *command);
        break;
    }
}

void CPeerConnWnd::sendRequest(int32_t code)
{
    // The answer wait starts only after the send. requestAnswered, refusalReceived and the
    // already-connected case cancel it.
    kernel_.SendControlCommand(slot_, code);
    kernel_.timeouts().Arm(slot_, KEY_CONNECT_ANSWER, intervalMs(kConnectRequestTimeout));
    kernel_.notices().notify(kernel_.windows().comm, WM_COMMMNGR_REQUEST_SENT);
}

void CPeerConnWnd::connectRequest(const ControlCommand& command)
{
    const PeerSlot s = kernel_.slotTable().slot(slot_);
    if (!s.inUse)
        return;
    // The slot's state tells who asked. A request meeting this side's own pending request, or an
    // existing connection, is accepted at once. A fresh incoming request is answered below.
    switch (s.state) {
    case SLOT_REQUESTING:
    case SLOT_CONNECTED:
        // The confirm wait is armed so that a requester who never confirms is given up.
        kernel_.SendControlCommand(slot_, CTRL_ACCEPT);
        kernel_.timeouts().Arm(slot_, CTRL_CONFIRM, intervalMs(kAcceptConfirmTimeout));
        break;
    case SLOT_REQUESTED:
        // The alias is taken before the dialog is built, because askUser puts it into the dialog
        // text.
        takeAlias(command);
        kernel_.notices().notify(kernel_.windows().comm, WM_COMMMNGR_REQUEST_RECEIVED);
        // The blocked list is consulted only under auto-answer; with auto-answer off even a
        // blocked user's request reaches the dialog.
        if (!kernel_.policy().autoAnswer.load())
            askUser();
        else if (kernel_.policy().blocked.contains(fieldText(s.userId)))
            refuse();
        else
            accept(false);
        break;
    default:
        // Any other state has no place for a request, so the slot is closed.
        closeAndReset();
        break;
    }
}

void CPeerConnWnd::requestAnswered(const ControlCommand& command)
{
    // Only an own request that is still waiting can be accepted.
    const PeerSlot s = kernel_.slotTable().slot(slot_);
    // The snapshot guards against a duplicate or late accept: once the state is connected, a
    // second accept returns here.
    if (!s.inUse || s.state != SLOT_REQUESTING)
        return;
    kernel_.timeouts().Cancel(slot_, KEY_CONNECT_ANSWER);
    // The state must become connected before announceFlags, because AnnounceFlags sends nothing
    // for a slot that is not connected.
    kernel_.slotTable().SetSlotState(slot_, SLOT_CONNECTED);
    // CTRL_CONFIRM tells the acceptor that the connection stands; its handler cancels the
    // acceptor's confirm wait.
    kernel_.SendControlCommand(slot_, CTRL_CONFIRM);
    if (s.tcpMode && s.connectMode == 3)
        scheduleVoiceLink();
    announceFlags();
    takeAlias(command);
    kernel_.notices().notify(kernel_.windows().comm, WM_COMMMNGR_REQUEST_ANSWERED);
    // The change is posted last, after flags and alias are in place.
    kernel_.notices().postPeerChange(PeerChange::Connected, slot_);
}

void CPeerConnWnd::refusalReceived(int32_t code)
{
    // The answer wait is cancelled before the slot is reset, so it cannot fire for the next tenant
    // of the slot.
    kernel_.timeouts().Cancel(slot_, KEY_CONNECT_ANSWER);
    closeAndReset();
    kernel_.notices().notify(kernel_.windows().comm, WM_COMMMNGR_REQUEST_ANSWERED);
    // Each refusal code gets its own notice. Lines busy and rejected carry the slot; any other
    // refusal carries 0.
    if (code == CTRL_NO_FREE_LINE)
        kernel_.notices().notify(kernel_.windows().comm, WM_COMMMNGR_LINES_BUSY, slot_);
    else if (code == CTRL_REJECTED)
        kernel_.notices().notify(kernel_.windows().comm, WM_COMMMNGR_REQUEST_REJECTED, slot_);
    else
        kernel_.notices().notify(kernel_.windows().comm, WM_COMMMNGR_REQUEST_REFUSED, 0);
}

void CPeerConnWnd::accept(bool throughDialog)
{
    // Only the dialog path has a user-answer time-out armed; auto-accept never armed one.
    if (throughDialog)
        kernel_.timeouts().Cancel(slot_, KEY_USER_ANSWER);
    // The state is set before the accept is sent and the flags announced, so the announcement
    // finds the slot connected.
    kernel_.slotTable().SetSlotState(slot_, SLOT_CONNECTED);
    kernel_.SendControlCommand(slot_, CTRL_ACCEPT);
    kernel_.timeouts().Arm(slot_, CTRL_CONFIRM, intervalMs(kAcceptConfirmTimeout));
    announceFlags();
    if (throughDialog)
        kernel_.notices().notify(kernel_.windows().comm, WM_COMMMNGR_REQUEST_CLOSED);
    // The text manager is told at accept time, without waiting for the requester's confirm.
    kernel_.notices().notify(kernel_.windows().text, WM_TEXTMNGR_PEER_CONNECTED, slot_);
}

void CPeerConnWnd::refuse()
{
    // Every refusal path cancels the user-answer wait, whether it comes from the dialog, the block
    // list or the time-out itself.
    kernel_.timeouts().Cancel(slot_, KEY_USER_ANSWER);
    // The main sender closes the connection and frees the slot once the refusal has left.
    kernel_.SendControlCommand(slot_, CTRL_REJECTED);
    kernel_.notices().notify(kernel_.windows().comm, WM_COMMMNGR_REQUEST_CLOSED);
}

void CPeerConnWnd::askUser()
{
    // Any box still standing is withdrawn first and its answer wait cancelled, so only one
    // question is open per slot.
    closeDialog(true);
    dialogOpen_ = true;
    // The callback compares this generation with dialogGeneration_. Once closeDialog or a new
    // askUser bumps the counter, a late answer is dropped.
    const uint32_t generation = ++dialogGeneration_;
    // The kernel's time-out and the dialog's own timeoutMs use the same interval.
    kernel_.timeouts().Arm(slot_, KEY_USER_ANSWER, intervalMs(kAnswerDialogTimeout));
    PromptRequest request;
    request.kind = "connect-request";
    request.caption = "Connect Request";
    request.text = "Connect requested from (" + alias_ + ").";
    request.timeoutMs = intervalMs(kAnswerDialogTimeout);
    request.yesText = "OK";
    request.noText = "Reject";
    request.sender = kernel_.peerKey(slot_);
    request.senderName = alias_;
    dialog_ = std::make_shared<PromptWithdrawal>();
    request.withdrawal = dialog_;
    // A weak copy of alive_ expires when the window and its alive_ are destroyed. The callback
    // checks it before it touches this.
    std::weak_ptr<int> alive = alive_;
    prompter().ask(request, [this, alive, generation](PromptAnswer answer) {
        // The callback ignores the answer in three cases: the window is gone, the question was
        // replaced or withdrawn, or it was already closed.
        if (alive.expired() || generation != dialogGeneration_ || !dialogOpen_)
            return;
        dialogOpen_ = false;
        dialog_.reset();
        // A dialog that closed without an answer leaves the refusal to the answer time-out.
        if (answer == PromptAnswer::Silent)
            return;
        const PeerSlot s = kernel_.slotTable().slot(slot_);
        // The slot's state is read again at answer time, because a time-out or a disconnect may
        // have ended the request while the box stood.
        if (!s.inUse || s.state != SLOT_REQUESTED)
            return;
        if (answer == PromptAnswer::Yes)
            accept(true);
        else
            refuse();
    });
}

void CPeerConnWnd::closeDialog(bool cancelAnswerTimeout)
{
    // With no box standing the generation is not bumped and the time-out is not touched.
    if (!dialogOpen_)
        return;
    dialogOpen_ = false;
    // Bumping the generation makes any answer the withdrawn box still delivers fail the callback's
    // generation check.
    ++dialogGeneration_;
    if (cancelAnswerTimeout)
        kernel_.timeouts().Cancel(slot_, KEY_USER_ANSWER);
    // The box goes with its question, so a peer that asks again has one box standing, not one
    // more each time. Last: its Silent answer finds the question already closed.
    if (auto dialog = std::exchange(dialog_, nullptr))
        dialog->withdraw();
}

void CPeerConnWnd::disconnect()
{
    const PeerSlot s = kernel_.slotTable().slot(slot_);
    // Only a standing connection is ended here; a request in progress is not.
    if (!s.inUse || s.state != SLOT_CONNECTED)
        return;
    // The main sender frees the slot and tells the managers once 51 has left.
    kernel_.SendControlCommand(slot_, CTRL_DISCONNECT);
    // Local cleanup runs right after the send, without waiting for the slot to be freed.
    connectionEnded();
}

void CPeerConnWnd::connectionEnded()
{
    // Clearing the alias empties peerAlias(). A running send or receive of the slot is ended
    // through the file transfer.
    alias_.clear();
    if (kernel_.fileTransfer())
        kernel_.fileTransfer()->endTransfer(slot_);
}

void CPeerConnWnd::announceFlags()
{
    // While the pause is on, StartPause announces every connected slot with voice and video off
    // and locks the status table. Otherwise only this slot's stored flags are sent.
    if (kernel_.slotTable().pauseFlag())
        kernel_.slotTable().StartPause();
    else
        kernel_.slotTable().AnnounceFlags(slot_);
}

void CPeerConnWnd::takeAlias(const ControlCommand& command)
{
    // The alias is copied into both the window and the slot record, so peerAlias() and the status
    // tables agree.
    alias_ = std::string(fieldText(command.identity.alias));
    kernel_.slotTable().update(slot_, [&](PeerSlot& p) { copyToField(p.alias, alias_); });
}

void CPeerConnWnd::scheduleVoiceLink()
{
    // The peer binds the voice connection when this command arrives; the pause gives its side
    // of the handshake time to finish first. A timer keeps the window's thread free meanwhile.
    setTimer(hwnd(), TIMER_VOICE_LINK, intervalMs(kVoiceLinkDelay));
}

void CPeerConnWnd::sendVoiceLink()
{
    const PeerSlot s = kernel_.slotTable().slot(slot_);
    // The slot must still be in use and in TCP mode, and the transport must have a core, when the
    // delayed timer fires.
    if (!s.inUse || !s.tcpMode || !kernel_.transport().core())
        return;
    std::vector<uint8_t> packet(PACKET_MAX_SIZE);
    // A size of zero means no command was built, and nothing is written.
    const std::size_t n = buildIdentityCommand(packet, slot_, CTRL_VOICE_LINK, kernel_.slotTable().ownAlias(),
                                               kernel_.slotTable().selfString());
    // voiceLinkUp is set only after the write to the voice port succeeds.
    if (n && kernel_.transport().writeTcp(Port::Voice, slot_, packet.data(), n))
        kernel_.slotTable().update(slot_, [](PeerSlot& p) { p.voiceLinkUp = 1; });
}

void CPeerConnWnd::heartbeat()
{
    uint8_t record[CHeartbeatRings::RECORD_SIZE];
    // Only a record filed for this slot is taken. It is handled with the current tick, which the
    // heartbeat links use for timing.
    if (kernel_.rings().heartbeatsIn.PopOfSlot(slot_, record))
        HandleHeartbeat(kernel_.heartbeatLinks(), slot_, record, tickCount());
}

void CPeerConnWnd::closeAndReset()
{
    // Delegates to the kernel, which resets the slot and closes what the slot had open.
    kernel_.closeAndReset(slot_);
}

} // namespace kvo::peer
