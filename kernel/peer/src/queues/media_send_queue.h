#pragma once
// Send queues of the media messages. Put seals a record with its CRC, cuts it into segments and
// files them in a ring of segment nodes; the sender threads read one message at a time and
// write its segments to each target slot before releasing it.
#include "kvo/growing_ring.h"
#include "kvo/peer_records.h"
#include "wire/peer_protocol.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace kvo::peer {

class CMediaSendQueue {
public:
    // Records of 1 to 4096 bytes.
    CMediaSendQueue();
    CMediaSendQueue(const CMediaSendQueue&) = delete;
    CMediaSendQueue& operator=(const CMediaSendQueue&) = delete;

    void SetMediaType(int type);
    int mediaType();

    // Queues one record. Returns 0 while no media type is set; the media type itself when the
    // length is out of range (nothing queued); for the video queue 1 while a frame is being
    // written out (nothing queued); otherwise the next sequence number. With replace set the
    // message takes the sequence number of the one queued before it.
    int Put(const void* record, int length, const SelectiveSendInfo* sendInfo, int replace = 0);

    int HasData();
    // Starts reading the oldest message; its targets go to sendInfo (left as is when empty).
    void BeginMessage(SelectiveSendInfo* sendInfo);
    // Remembers where the message starts so that each target slot reads it from there.
    void MarkMessage();
    // Copies the next segment of the message into out (8192 bytes) and returns 1; returns 0 at
    // the message's end and rewinds to the mark for the next target.
    int NextSegment(void* out);
    // Frees the message's segments and stops reading.
    void EndMessage();

    // Nodes in the ring (statistics and tests).
    std::size_t nodeCount();

protected:
    CMediaSendQueue(std::size_t recordLimit, bool replacesWaitingFrames);

private:
    // One segment of a message with the message's targets and sequence number.
    struct QueuedSegment {
        SelectiveSendInfo sendInfo{};
        uint32_t sequence = 0;
        std::array<uint8_t, PACKET_MAX_SIZE> packet{};
    };
    using Ring = GrowingRing<QueuedSegment>;
    using Node = Ring::Node;

    const std::size_t recordLimit_;
    const bool replacesWaiting_;
    std::mutex busy_;
    int sending_ = 0;
    int atEnd_ = 0;
    int mediaType_ = 0;
    uint32_t nextSequence_ = 0;
    uint32_t currentSequence_ = 0;
    std::vector<uint8_t> message_;
    Ring ring_;
    Node* first_ = nullptr;
    Node* mark_ = nullptr;
    Node* write_ = nullptr;
    Node* read_ = nullptr;
};

// The video queue: frames of up to 8192 bytes, and a new frame replaces every frame that waits.
class CVideoSendQueue : public CMediaSendQueue {
public:
    CVideoSendQueue();
};

} // namespace kvo::peer
