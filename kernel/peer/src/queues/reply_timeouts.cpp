#include "queues/reply_timeouts.h"

#include "queues/reply_timeout_messages.h"

#include <vector>

namespace kvo::peer {

namespace {

// What a running-out reply posts. With a retry message, the retry is posted while the slot's
// budget is above 0 (taking 1 from it) and the final message (0: none) once it is spent.
struct Expiry {
    int32_t key;
    uint32_t retry;
    uint32_t message;
};

constexpr Expiry kExpiries[] = {
    {KEY_CONNECT_ANSWER, 0, WM_PEERCONN_REQUEST_TIMEOUT},
    {CTRL_CONFIRM, 0, WM_PEERCONN_CONFIRM_TIMEOUT},
    {KEY_USER_ANSWER, 0, WM_PEERCONN_ANSWER_TIMEOUT},
    {KEY_FILE_OFFER_DIALOG, 0, WM_PEERCONN_OFFER_TIMEOUT},
    {KEY_FILE_OFFER_ANSWER, 0, WM_PEERCONN_OFFER_UNANSWERED},
    {KEY_FILE_BLOCK_ANSWER, 0, WM_PEERCONN_BLOCK_TIMEOUT},
    {CTRL_FILE_ACCEPT_ACK, WM_PEERCONN_ACCEPT_RETRY, WM_PEERCONN_RECEIVE_GIVE_UP},
    {CTRL_FILE_BLOCK_OK_ACK, WM_PEERCONN_BLOCK_ACK_RETRY, WM_PEERCONN_RECEIVE_GIVE_UP},
    {CTRL_FILE_BLOCK_BAD_ACK, WM_PEERCONN_RESEND_ASK_RETRY, WM_PEERCONN_RECEIVE_GIVE_UP},
    {CTRL_FILE_SEND_CANCEL_ACK, WM_PEERCONN_SEND_CANCEL, 0},
    {CTRL_FILE_RECV_CANCEL_ACK, WM_PEERCONN_RECEIVE_CANCEL, 0},
    {CTRL_FILE_DONE_ACK, WM_PEERCONN_END_RETRY, WM_PEERCONN_OFFER_UNANSWERED},
};

// The steps of a connection set-up over TCP: with no reply the slot is given up.
bool endsSlot(int32_t key)
{
    return key == CTRL_REVERSE_REQUEST || key == CTRL_RELAY_DATA_READY || key == CTRL_RELAY_VOICE_READY
        || key == CTRL_RELAY_READY;
}

} // namespace

CReplyTimeouts::CReplyTimeouts(const kvo::Clock& clock, NoticePoster& poster, SlotConnectionReset& reset)
    : clock_(clock)
    , poster_(poster)
    , reset_(reset)
{
    // Replies awaited per slot: past the bound a further reply is simply not watched (its
    // request still went out; the peer's answer is taken when it comes).
    for (SlotTimeouts& timeouts : slots_)
        timeouts.ring.setBounds(RingBounds{REPLY_TIMEOUT_LIMIT, REPLY_TIMEOUT_LIMIT});
}

CReplyTimeouts::SlotTimeouts* CReplyTimeouts::slotAt(int slot)
{
    return slot >= 0 && slot < SLOT_COUNT ? &slots_[slot] : nullptr;
}

void CReplyTimeouts::Arm(int slot, int32_t command, uint32_t milliseconds)
{
    const uint32_t taking = reset_.slotTaking(slot);
    {
        std::lock_guard lock(busy_);
        SlotTimeouts* timeouts = slotAt(slot);
        if (timeouts == nullptr)
            return;
        Ring::Node* node = timeouts->ring.claimFree(timeouts->cursor);
        if (node == nullptr)
            return; // at the bound or out of memory: the reply is simply not watched
        node->payload = Expectation{command, clock_.now(), milliseconds, taking};
        node->used = true;
        timeouts->cursor = node->next;
        ++armed_;
    }
    if (armedNotice_)
        armedNotice_();
}

bool CReplyTimeouts::anyArmed()
{
    std::lock_guard lock(busy_);
    return armed_ > 0;
}

void CReplyTimeouts::SetArmedNotice(std::function<void()> notice) { armedNotice_ = std::move(notice); }

void CReplyTimeouts::Cancel(int slot, int32_t command)
{
    if (slotAt(slot) == nullptr)
        return;
    // The reply answers the slot's present taking; a wait left from an earlier one runs out
    // unheard instead of taking this cancel.
    const uint32_t taking = reset_.slotTaking(slot);
    std::lock_guard lock(busy_);
    SlotTimeouts* timeouts = slotAt(slot);
    Ring::Node* node = timeouts->ring.walkOnce(timeouts->cursor, [&](Ring::Node& n) {
        return n.used && n.payload.command == command && n.payload.taking == taking;
    });
    if (node == nullptr)
        return;
    node->used = false;
    --armed_;
    timeouts->cursor = node->next;
}

void CReplyTimeouts::SetSlotWindow(int slot, KvoHWnd window)
{
    std::lock_guard lock(busy_);
    if (SlotTimeouts* timeouts = slotAt(slot))
        timeouts->window = window;
}

void CReplyTimeouts::SetRetryBudget(int slot, int count)
{
    std::lock_guard lock(busy_);
    if (SlotTimeouts* timeouts = slotAt(slot))
        timeouts->retryBudget = count;
}

bool CReplyTimeouts::act(SlotTimeouts& timeouts, int32_t command)
{
    if (endsSlot(command))
        return true;
    for (const Expiry& expiry : kExpiries) {
        if (expiry.key != command)
            continue;
        uint32_t message = expiry.message;
        if (expiry.retry != 0 && timeouts.retryBudget > 0) {
            message = expiry.retry;
            --timeouts.retryBudget;
        }
        postIfRegistered(poster_, timeouts.window, message, 0, 0);
        break;
    }
    return false;
}

void CReplyTimeouts::CheckExpired(int slot)
{
    if (slotAt(slot) == nullptr)
        return;
    const uint32_t taking = reset_.slotTaking(slot);
    std::vector<uint32_t> unanswered;
    {
        std::lock_guard lock(busy_);
        SlotTimeouts* timeouts = slotAt(slot);
        const uint32_t now = clock_.now();
        timeouts->ring.walkOnce(timeouts->cursor, [&](Ring::Node& node) {
            // Unsigned difference: right across the wrap of the 32-bit tick count.
            if (node.used && now - node.payload.armedAt > node.payload.timeout) {
                node.used = false;
                --armed_;
                // A reply awaited from an earlier peer of the slot runs out unheard: the slot
                // has gone to another since, whose own steps it must not end.
                if (node.payload.taking == taking && timeouts->window != 0 && act(*timeouts, node.payload.command))
                    unanswered.push_back(node.payload.taking);
            }
            return false;
        });
    }
    // Closing sockets and resetting the slot reach far beyond this list (they may cancel
    // replies of their own), so they run once the list is released.
    for (const uint32_t armedFor : unanswered)
        reset_.setUpUnanswered(slot, armedFor);
}

} // namespace kvo::peer
