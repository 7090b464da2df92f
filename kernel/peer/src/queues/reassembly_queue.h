#pragma once
// Receive queues of the media messages. The dispatcher files each segment of a connected peer
// (its slot already written into the slot word); the queue assembles the messages per sender
// slot, keeps a bounded number of incomplete ones, announces each completed message with a
// posted notice, and hands it out with its CRC checked.
#include "kvo/ring_queue.h"
#include "kvo/window_handle.h"
#include "status/notice_poster.h"
#include "wire/peer_protocol.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace kvo::peer {

// What the communication status displays read per slot.
struct ReceiveStats {
    int32_t reset = 1;     // counting starts afresh with the next segment
    int32_t start = 0;     // sequence of the first segment after the reset
    int32_t current = 0;   // highest sequence seen since (unsigned comparison)
    int32_t dropDelay = 0; // incomplete messages given up for newer ones
    int32_t completed = 0;
    int32_t lost = 0;
    int32_t size = 0;      // length of the last completed message, CRC included
};
static_assert(sizeof(ReceiveStats) == 7 * sizeof(int32_t));

struct ReceiveStatsDelta {
    int32_t taken = 1;
    int32_t completed = 0;
    int32_t dropDelay = 0;
    int32_t lost = 0;
    int32_t previousCompleted = 0;
    int32_t previousDropDelay = 0;
    int32_t previousLost = 0;
};
static_assert(sizeof(ReceiveStatsDelta) == 7 * sizeof(int32_t));

// Completed messages of a slot that its manager has not taken yet: past the bound a newly
// completed message is lost (and counted so), as a message lost on the way would be.
inline constexpr RingBounds COMPLETED_MESSAGE_BOUNDS{128, 4};

class CMediaReceiveQueue {
public:
    // Messages of up to 4100 bytes (records of up to 4096 and their CRC).
    explicit CMediaReceiveQueue(NoticePoster& poster);
    ~CMediaReceiveQueue();
    CMediaReceiveQueue(const CMediaReceiveQueue&) = delete;
    CMediaReceiveQueue& operator=(const CMediaReceiveQueue&) = delete;

    // Configuration. A zero id or handle leaves the setting unchanged.
    void SetDataMessage(uint32_t message);
    void SetSlotMessage(uint32_t message);
    void SetPendingLimit(int limit); // below 1: 45
    void SetInOrder();               // file data: completes with its last segment, in sequence
    void SetVoice();                 // voice: capped per slot, polled instead of announced
    void SetManagerWindow(KvoHWnd window);
    void SetManagerWindowOfSlot(int slot, KvoHWnd window);
    // Forgets the manager window (of every slot, or of one) when its library unregisters:
    // completed messages are then discarded instead of announced to a window that is gone.
    void ClearManagerWindow();
    void ClearManagerWindowOfSlot(int slot);
    void SetSlotWindow(int slot, KvoHWnd window);
    void AcceptAnyNext();

    // Files one MediaSegment of up to 8192 bytes; segments that are inconsistent with their
    // message are dropped.
    void Put(const void* segment, std::size_t size = PACKET_MAX_SIZE);
    // Takes the slot's oldest completed message. out holds recordLimit() bytes. Returns 1 with
    // the record and its length when its CRC matches; 0 with length 0 otherwise (a message that
    // fails its check is gone).
    int Get(int slot, void* out, unsigned* length, int* privateFlag);

    // Completed voice messages of the slot not yet taken (voice queue).
    int PendingVoiceCount(int slot);

    void GetStats(int slot, ReceiveStats* out);
    void ResetStats(int slot);
    void TakeSnapshot(int slot);
    void GetSnapshot(int slot, ReceiveStatsDelta* out);

    std::size_t recordLimit() const { return messageMax_ - CRC_SIZE; }
    // Assembly nodes of a slot's pending list (tests).
    std::size_t pendingNodes(int slot);

protected:
    CMediaReceiveQueue(NoticePoster& poster, std::size_t messageMax);

private:
    struct Assembly;
    struct SlotState;
    struct Notice {
        KvoHWnd window = 0;
        uint32_t message = 0;
        intptr_t lParam = 0;
    };

    Assembly* findAssembly(SlotState& slot, uint32_t sequence);
    Assembly* claimAssembly(SlotState& slot, uint32_t sequence);
    void clear(Assembly& assembly);

    NoticePoster& poster_;
    const std::size_t messageMax_;
    const int maxSegments_;
    std::mutex busy_;
    int inOrder_ = 0;
    int voice_ = 0;
    int acceptAnyNext_ = 0;
    int pendingLimit_ = PENDING_LIMIT_DEFAULT;
    uint32_t dataMessage_ = 0;
    uint32_t slotMessage_ = 0;
    uint32_t lastDelivered_ = 0;
    std::array<KvoHWnd, SLOT_COUNT> managerWindows_{};
    std::array<KvoHWnd, SLOT_COUNT> slotWindows_{};
    std::vector<uint8_t> work_;
    std::vector<std::unique_ptr<SlotState>> slots_;
};

// Video frames: messages of up to 8196 bytes, two segments at most.
class CVideoReceiveQueue : public CMediaReceiveQueue {
public:
    explicit CVideoReceiveQueue(NoticePoster& poster);
};

} // namespace kvo::peer
