/*
 * Reassembles media messages from numbered segments, separately for each sender slot, and hands
 * completed ones out with their CRC checked. Put validates a segment and copies its data into an
 * Assembly node from the slot's pending list. Once every segment of a message has arrived, Put
 * writes the length and private word in front of the data, pushes the whole buffer into the slot's
 * completed ring, and posts notices after releasing the lock. Get pops the oldest entry into
 * work_, checks it and copies out the record. Every public method holds busy_, so the slot state,
 * windows and counters are shared safely across threads.
 */
#include "queues/reassembly_queue.h"

#include "kvo/bounded_stream.h"
#include "kvo/peer_records.h"
#include "wire/media_segment.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kvo::peer {

namespace {
// A completed message as its ring keeps it: length (CRC included), private, then the data. An
// assembly keeps its data at the same place so that delivery is one copy into the ring.
constexpr std::size_t COMPLETED_HEAD = 8;

// Counters wrap like the 32-bit words the status displays read, without overflow traps.
int32_t wrapped(uint32_t v) { return static_cast<int32_t>(v); }
// Together with wrapped, this does counter arithmetic modulo 2^32 without signed overflow:
// wrapped(bits(INT32_MAX) + 1) gives INT32_MIN.
uint32_t bits(int32_t v) { return static_cast<uint32_t>(v); }
} // namespace

// One message being assembled. used marks a node as claimed by sequence. data is sized so the
// completed head can be written in front and the buffer pushed as it is.
struct CMediaReceiveQueue::Assembly {
    int used = 0;
    uint32_t sequence = 0;
    std::vector<uint8_t> data; // COMPLETED_HEAD, then the message
    uint32_t receivedMask = 0; // one bit per segment index, so a repeated segment counts once
    // Segment count declared by the first segment that claimed the node; later segments declaring
    // another count are dropped.
    int32_t count = 0;
    // Data length of the last segment; the message length is derived from it.
    int32_t lastLength = 0;
    int32_t privateFlag = 0;
};

// State of one sender slot: its assemblies, the completed messages its manager has not taken yet,
// and its counters.
struct CMediaReceiveQueue::SlotState {
    explicit SlotState(std::size_t messageMax) : completed(COMPLETED_HEAD + messageMax, COMPLETED_MESSAGE_BOUNDS) {}
    std::vector<std::unique_ptr<Assembly>> pending;
    CRingQueue completed;
    ReceiveStats stats;
    ReceiveStatsDelta delta;
    // Raised on each voice delivery and lowered by Get; once it reaches VOICE_PENDING_CAP, Put
    // drops new segments for the slot.
    int pendingVoice = 0;
};

CMediaReceiveQueue::CMediaReceiveQueue(NoticePoster& poster) : CMediaReceiveQueue(poster, MEDIA_MESSAGE_MAX) {}

// Each slot starts with one pre-sized assembly node. work_ holds one full completed entry for Get.
CMediaReceiveQueue::CMediaReceiveQueue(NoticePoster& poster, std::size_t messageMax)
    : poster_(poster), messageMax_(messageMax), maxSegments_(maxSegmentsFor(messageMax)), work_(COMPLETED_HEAD + messageMax)
{
    // The received mask is a uint32_t indexed by 1u << index, so no message may have more than 32
    // segments.
    static_assert(maxSegmentsFor(VIDEO_MESSAGE_MAX) <= 32, "the received mask holds one bit per segment");
    for (int i = 0; i < SLOT_COUNT; ++i) {
        slots_.push_back(std::make_unique<SlotState>(messageMax));
        auto first = std::make_unique<Assembly>();
        first->data.resize(COMPLETED_HEAD + messageMax);
        slots_.back()->pending.push_back(std::move(first));
    }
}

CMediaReceiveQueue::~CMediaReceiveQueue() = default;

CVideoReceiveQueue::CVideoReceiveQueue(NoticePoster& poster) : CMediaReceiveQueue(poster, VIDEO_MESSAGE_MAX) {}


void CMediaReceiveQueue::SetDataMessage(uint32_t message)
{
    std::lock_guard lock(busy_);
    if (message)
        dataMessage_ = message;
}

void CMediaReceiveQueue::SetSlotMessage(uint32_t message)
{
    std::lock_guard lock(busy_);
    if (message)
        slotMessage_ = message;
}

void CMediaReceiveQueue::SetPendingLimit(int limit)
{
    std::lock_guard lock(busy_);
    // A limit of 0 or below restores the default instead of blocking all assembly.
    pendingLimit_ = limit < 1 ? PENDING_LIMIT_DEFAULT : limit;
}

void CMediaReceiveQueue::SetInOrder()
{
    std::lock_guard lock(busy_);
    inOrder_ = 1;
}

void CMediaReceiveQueue::SetVoice()
{
    std::lock_guard lock(busy_);
    voice_ = 1;
}

void CMediaReceiveQueue::SetManagerWindow(KvoHWnd window)
{
    std::lock_guard lock(busy_);
    if (window)
        managerWindows_.fill(window);
}

void CMediaReceiveQueue::SetManagerWindowOfSlot(int slot, KvoHWnd window)
{
    std::lock_guard lock(busy_);
    if (kvoIsSlot(slot) && window)
        managerWindows_[static_cast<std::size_t>(slot)] = window;
}

void CMediaReceiveQueue::ClearManagerWindow()
{
    std::lock_guard lock(busy_);
    managerWindows_.fill(0);
}

void CMediaReceiveQueue::ClearManagerWindowOfSlot(int slot)
{
    std::lock_guard lock(busy_);
    if (kvoIsSlot(slot))
        managerWindows_[static_cast<std::size_t>(slot)] = 0;
}

void CMediaReceiveQueue::SetSlotWindow(int slot, KvoHWnd window)
{
    std::lock_guard lock(busy_);
    if (kvoIsSlot(slot) && window)
        slotWindows_[static_cast<std::size_t>(slot)] = window;
}

void CMediaReceiveQueue::AcceptAnyNext()
{
    std::lock_guard lock(busy_);
    acceptAnyNext_ = 1;
}

// The data is left as it is: a message completes only when each of its bytes was written by
// one of its own segments, and nothing past its length is ever handed out.
void CMediaReceiveQueue::clear(Assembly& assembly)
{
    assembly.used = 0;
    assembly.sequence = 0;
    assembly.receivedMask = 0;
    assembly.count = 0;
    assembly.lastLength = 0;
    assembly.privateFlag = 0;
}

CMediaReceiveQueue::Assembly* CMediaReceiveQueue::findAssembly(SlotState& slot, uint32_t sequence)
{
    // Only used nodes can match, so the stale sequence left in a cleared node is never found.
    for (auto& node : slot.pending)
        if (node->used && node->sequence == sequence)
            return node.get();
    return nullptr;
}

// A node for a new message: the first free one, else a new one while the list is below the
// pending limit, else the oldest incomplete message is given up.
CMediaReceiveQueue::Assembly* CMediaReceiveQueue::claimAssembly(SlotState& slot, uint32_t sequence)
{
    Assembly* node = nullptr;
    for (auto& candidate : slot.pending)
        if (!candidate->used) {
            node = candidate.get();
            break;
        }
    // The list only grows up to pendingLimit_; nodes are reused and never erased.
    if (!node && slot.pending.size() < static_cast<std::size_t>(pendingLimit_)) {
        auto fresh = std::make_unique<Assembly>();
        fresh->data.resize(COMPLETED_HEAD + messageMax_);
        node = fresh.get();
        slot.pending.push_back(std::move(fresh));
    }
    if (!node) {
        // Every node is in use here. The one with the smallest sequence (unsigned) is given up and
        // counted in dropDelay.
        for (auto& candidate : slot.pending)
            if (!node || candidate->sequence < node->sequence)
                node = candidate.get();
        slot.stats.dropDelay = wrapped(bits(slot.stats.dropDelay) + 1);
        clear(*node);
    }
    node->used = 1;
    node->sequence = sequence;
    return node;
}

void CMediaReceiveQueue::Put(const void* segment, std::size_t size)
{
    std::array<Notice, 2> notices{};
    {
        std::lock_guard lock(busy_);
        BoundedReader in(segment, std::min(size, PACKET_MAX_SIZE));
        const SegmentHead head = readSegmentHead(in);
        const int64_t dataLength = head.dataLength();
        // Segments are dropped for a bad slot, a count outside 1..maxSegments_, an index outside
        // the count, or an oversized length.
        if (!in.ok() || !kvoIsSlot(head.slot) || head.count < 1 || head.count > maxSegments_ || head.index < 0
            || head.index >= head.count || dataLength < 0 || dataLength > static_cast<int64_t>(SEGMENT_DATA_MAX))
            return;
        const auto dataSize = static_cast<std::size_t>(dataLength);
        // Segment index 2 lands at 2 * SEGMENT_DATA_MAX in the message.
        const std::size_t offset = static_cast<std::size_t>(head.index) * SEGMENT_DATA_MAX;
        const bool last = head.index == head.count - 1;
        // Every segment but the last of a message is full; a short one would leave a hole.
        if (dataSize > in.remaining() || offset + dataSize > messageMax_ || (!last && dataSize != SEGMENT_DATA_MAX))
            return;

        const std::size_t slotIndex = static_cast<std::size_t>(head.slot);
        SlotState& slot = *slots_[slotIndex];
        if (voice_ && slot.pendingVoice >= VOICE_PENDING_CAP)
            return;

        Assembly* assembly = findAssembly(slot, head.sequence);
        const uint32_t bit = 1u << head.index;
        // A repeated segment, or one that disagrees on the count, is dropped before the counters
        // change.
        if (assembly && (assembly->count != head.count || (assembly->receivedMask & bit)))
            return;

        ReceiveStats& stats = slot.stats;
        // The first segment after a reset fixes both start and current at its sequence.
        if (stats.reset) {
            stats = ReceiveStats{};
            stats.reset = 0;
            stats.start = stats.current = static_cast<int32_t>(head.sequence);
        } else if (head.sequence > static_cast<uint32_t>(stats.current)) {
            stats.current = static_cast<int32_t>(head.sequence);
        }

        // Claiming may evict the oldest pending message of the slot.
        if (!assembly) {
            assembly = claimAssembly(slot, head.sequence);
            assembly->count = head.count;
        }
        in.bytes(assembly->data.data() + COMPLETED_HEAD + offset, dataSize);
        assembly->receivedMask |= bit;
        // The private word of the most recently filed segment wins.
        assembly->privateFlag = head.privateFlag;
        if (last)
            assembly->lastLength = static_cast<int32_t>(dataSize);

        // Indices are below count, so the bit count equals count exactly when every segment
        // 0..count-1 is present.
        const bool allReceived = std::popcount(assembly->receivedMask) == head.count;
        // In order mode, delivery is decided only when the last segment arrives.
        if (!allReceived || (inOrder_ && !last))
            return;

        if (inOrder_) {
            // A message out of sequence is discarded. AcceptAnyNext lets exactly one message
            // through regardless of its sequence and resynchronises lastDelivered_.
            if (!acceptAnyNext_ && head.sequence != lastDelivered_ + 1) {
                clear(*assembly);
                return;
            }
            acceptAnyNext_ = 0;
            lastDelivered_ = head.sequence;
        }
        // With no manager window, the message is discarded instead of queued.
        if (managerWindows_[slotIndex] == 0) {
            clear(*assembly);
            return;
        }

        // Three segments with a last one of 100 bytes give 100 + 2 * SEGMENT_DATA_MAX.
        const int32_t messageLength = assembly->lastLength + (head.count - 1) * static_cast<int32_t>(SEGMENT_DATA_MAX);
        BoundedWriter record(assembly->data.data(), COMPLETED_HEAD);
        record.i32(messageLength);
        record.i32(assembly->privateFlag);
        // When the ring is full, the message is discarded here.
        if (!slot.completed.Push(assembly->data.data())) {
            clear(*assembly); // the manager is that far behind: the message is lost, the counts stay true
            return;
        }

        // This count still includes the node being delivered, since it is cleared only at the end.
        const auto pendingUsed = static_cast<uint32_t>(
            std::count_if(slot.pending.begin(), slot.pending.end(), [](const auto& n) { return n->used != 0; }));
        stats.completed = wrapped(bits(stats.completed) + 1);
        // Sequences spanned (current - start + 1), less completed, given up and still pending
        // other than this node. Example: start 10, current 14, completed 3, dropDelay 0,
        // pendingUsed 1 gives 2.
        stats.lost = wrapped(bits(stats.current) - bits(stats.dropDelay) - bits(stats.start) - bits(stats.completed) - pendingUsed + 2u);
        stats.size = messageLength;
        if (voice_)
            ++slot.pendingVoice;

        // In order mode, only the slot window gets the data message. Otherwise the manager gets it
        // with the slot as lParam (except for voice), and the slot window gets the slot message.
        if (inOrder_) {
            notices[0] = {slotWindows_[slotIndex], dataMessage_, 0};
        } else {
            if (!voice_)
                notices[0] = {managerWindows_[slotIndex], dataMessage_, static_cast<intptr_t>(head.slot)};
            notices[1] = {slotWindows_[slotIndex], slotMessage_, 0};
        }
        // The node returns to the free pool for the next message.
        clear(*assembly);
    }
    // Posted after the queue is released: a notice never waits for the queue.
    for (const Notice& notice : notices)
        postIfRegistered(poster_, notice.window, notice.message, 0, notice.lParam);
}

// Pops the slot's oldest completed entry and returns its record without the trailing CRC; any
// failure returns 0 with length 0.
int CMediaReceiveQueue::Get(int slot, void* out, unsigned* length, int* privateFlag)
{
    auto setLength = [&](unsigned n) {
        if (length)
            *length = n;
    };
    std::lock_guard lock(busy_);
    if (!kvoIsSlot(slot) || out == nullptr) {
        setLength(0);
        return 0;
    }
    SlotState& state = *slots_[static_cast<std::size_t>(slot)];
    // The whole output buffer is zeroed first, so every failure leaves it zeros.
    std::memset(out, 0, recordLimit());
    if (!state.completed.Pop(work_.data())) {
        setLength(0);
        return 0;
    }
    // The voice count drops even if the message then fails its check, because the entry has
    // already left the ring.
    if (voice_ && state.pendingVoice > 0)
        --state.pendingVoice;

    BoundedReader in(work_);
    const int32_t messageLength = in.i32();
    const int32_t privateValue = in.i32();
    if (privateFlag)
        *privateFlag = privateValue;
    // The length must at least hold the CRC and fit the message bound before the view is taken.
    if (messageLength < static_cast<int32_t>(CRC_SIZE) || static_cast<std::size_t>(messageLength) > messageMax_) {
        setLength(0);
        return 0;
    }
    const auto message = in.view(static_cast<std::size_t>(messageLength));
    if (!in.ok() || !messageIsIntact(message)) {
        setLength(0);
        return 0;
    }
    // The last CRC_SIZE bytes are the checksum and are not copied out.
    const std::size_t recordLength = message.size() - CRC_SIZE;
    std::memcpy(out, message.data(), recordLength);
    setLength(static_cast<unsigned>(recordLength));
    return 1;
}

int CMediaReceiveQueue::PendingVoiceCount(int slot)
{
    std::lock_guard lock(busy_);
    return kvoIsSlot(slot) ? slots_[static_cast<std::size_t>(slot)]->pendingVoice : 0;
}

void CMediaReceiveQueue::GetStats(int slot, ReceiveStats* out)
{
    std::lock_guard lock(busy_);
    if (kvoIsSlot(slot) && out)
        *out = slots_[static_cast<std::size_t>(slot)]->stats;
}

void CMediaReceiveQueue::ResetStats(int slot)
{
    std::lock_guard lock(busy_);
    if (kvoIsSlot(slot))
        slots_[static_cast<std::size_t>(slot)]->stats = ReceiveStats{}; // zeros, reset 1
}

// Computes counter changes since the previous snapshot using wrapping subtraction. With completed
// at 50 and 40 before, the delta is 10; from 0x7FFFFFFF to INT32_MIN it is 1.
void CMediaReceiveQueue::TakeSnapshot(int slot)
{
    std::lock_guard lock(busy_);
    if (!kvoIsSlot(slot))
        return;
    SlotState& state = *slots_[static_cast<std::size_t>(slot)];
    const ReceiveStats& s = state.stats;
    ReceiveStatsDelta& d = state.delta;
    if (d.taken) {
        d.completed = wrapped(bits(s.completed) - bits(d.previousCompleted));
        d.dropDelay = wrapped(bits(s.dropDelay) - bits(d.previousDropDelay));
        d.lost = wrapped(bits(s.lost) - bits(d.previousLost));
    } else {
        d.completed = s.completed;
        d.dropDelay = s.dropDelay;
        d.lost = s.lost;
    }
    d.taken = 1;
    d.previousCompleted = s.completed;
    d.previousDropDelay = s.dropDelay;
    d.previousLost = s.lost;
}

// Returns the deltas of the last TakeSnapshot; it computes nothing by itself.
void CMediaReceiveQueue::GetSnapshot(int slot, ReceiveStatsDelta* out)
{
    std::lock_guard lock(busy_);
    if (!kvoIsSlot(slot) || !out)
        return;
    const SlotState& state = *slots_[static_cast<std::size_t>(slot)];
    if (state.delta.taken) {
        *out = state.delta;
    } else {
        out->completed = state.stats.completed;
        out->dropDelay = state.stats.dropDelay;
        out->lost = state.stats.lost;
    }
}

// The count reflects the most nodes the slot ever needed, since the list never shrinks.
std::size_t CMediaReceiveQueue::pendingNodes(int slot)
{
    std::lock_guard lock(busy_);
    return kvoIsSlot(slot) ? slots_[static_cast<std::size_t>(slot)]->pending.size() : 0;
}

} // namespace kvo::peer
