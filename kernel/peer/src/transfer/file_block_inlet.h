#pragma once
// Where file-data segments enter the file-data receive queue. A block travels in one segment,
// and a block sent again keeps its sequence number; the in-order queue drops a repeat of the
// block it handed out last without a word. The inlet tells the caller when that happened, so
// that the receiver can answer the block again: its sender did not hear the first answer.
//
// Owner: the dispatcher thread (the test's thread in the transfer tests).
#include "queues/reassembly_queue.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace kvo::peer {

// To the slot window (lParam 0): the block last handed out arrived again; its sender did not
// get the answer and waits for it.
inline constexpr uint32_t WM_PEERCONN_FILE_DATA_REPEAT = 33106;

class FileBlockInlet {
public:
    explicit FileBlockInlet(CMediaReceiveQueue& queue) : queue_(queue) {}

    // Files the segment (PACKET_MAX_SIZE bytes, its slot word set). Returns the slot whose last
    // handed-out block the segment repeats, or -1.
    int Put(const uint8_t* segment);

private:
    struct Last {
        bool known = false;
        uint32_t sequence = 0;
    };
    CMediaReceiveQueue& queue_;
    std::array<Last, SLOT_COUNT> last_{};
};

} // namespace kvo::peer
