#pragma once
// Per slot, the replies the kernel waits for, each with the tick it was armed at and its
// time-out. The watchdog checks every slot each cycle; a reply that runs out is reported to
// the slot's connection window, retried while the slot's retry budget lasts, or - for the
// steps of a connection set-up - ends the slot.
#include "kvo/clock.h"
#include "kvo/growing_ring.h"
#include "kvo/window_handle.h"
#include "status/notice_poster.h"
#include "wire/peer_protocol.h"

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>

namespace kvo::peer {

// What a connection set-up that got no reply does to its slot; the socket layer owns it.
struct SlotConnectionReset {
    virtual ~SlotConnectionReset() = default;
    // Closes the slot's TCP voice and then data connection when the slot is in TCP mode, then
    // resets the slot.
    virtual void closeAndReset(int slot) = 0;
    // Which taking of the slot this is: a reply armed for one peer of the slot is not awaited
    // from the next one who takes it.
    virtual uint32_t slotTaking(int) { return 0; }
    // A set-up step of the slot's taking got no reply in time: the slot goes, unless its
    // connection stands by now (the reply came before the wait was armed, or another way
    // finished the set-up) or the slot went to another taking.
    virtual void setUpUnanswered(int slot, uint32_t) { closeAndReset(slot); }
};

// Replies a slot may await at once.
inline constexpr std::size_t REPLY_TIMEOUT_LIMIT = 256;

// Slots 0 to 8; any other slot does nothing.
class CReplyTimeouts {
public:
    CReplyTimeouts(const kvo::Clock& clock, NoticePoster& poster, SlotConnectionReset& reset);

    // Expects command within milliseconds from now. Arming a command twice arms it twice.
    void Arm(int slot, int32_t command, uint32_t milliseconds);
    // Frees the first armed entry for command, if any.
    void Cancel(int slot, int32_t command);
    void SetSlotWindow(int slot, KvoHWnd window);
    void SetRetryBudget(int slot, int count);
    // Frees every entry whose time-out has passed and acts on it when the slot has a window.
    void CheckExpired(int slot);
    // True while some reply is awaited.
    bool anyArmed();
    // Called (outside the list's lock) after each Arm: the watchdog, resting while nothing is
    // awaited, is to check again.
    void SetArmedNotice(std::function<void()> notice);

private:
    struct Expectation {
        int32_t command = 0;
        uint32_t armedAt = 0;
        uint32_t timeout = 0;
        uint32_t taking = 0; // the slot's taking it was armed for
    };
    using Ring = GrowingRing<Expectation>;
    struct SlotTimeouts {
        KvoHWnd window = 0;
        int retryBudget = 0;
        Ring ring;
        // Where the next search starts: past the last entry armed or cancelled.
        Ring::Node* cursor = ring.anchor();
    };

    SlotTimeouts* slotAt(int slot);
    // Returns true when the slot must be closed and reset.
    bool act(SlotTimeouts& timeouts, int32_t command);

    const kvo::Clock& clock_;
    NoticePoster& poster_;
    SlotConnectionReset& reset_;
    std::mutex busy_;
    std::array<SlotTimeouts, SLOT_COUNT> slots_;
    int armed_ = 0; // entries in use, over every slot; guarded by busy_
    std::function<void()> armedNotice_; // set before the watchdog starts
};

} // namespace kvo::peer
