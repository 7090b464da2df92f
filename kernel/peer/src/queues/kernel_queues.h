#pragma once
// The peer kernel's queues, grouped by who fills and who drains them: the send queues the
// libraries fill and the senders drain, the receive queues the dispatch fills and the managers
// drain, and the rings that carry packets between the kernel's own threads. Each is made set up
// for its medium; every queue and ring guards its own state, so any thread may use them.
#include "kvo/ring_queue.h"
#include "queues/media_send_queue.h"
#include "queues/packet_rings.h"
#include "queues/reassembly_queue.h"
#include "status/notice_poster.h"
#include "wire/peer_protocol.h"

#include <array>
#include <atomic>

namespace kvo::peer {

struct SendQueues {
    SendQueues();
    SendQueues(const SendQueues&) = delete;
    SendQueues& operator=(const SendQueues&) = delete;

    CVideoSendQueue videoOut;
    CMediaSendQueue voiceOut, textOut, boardOut, fileOut, midiOut, wescortOut;
    std::array<CMediaSendQueue, SLOT_COUNT> rmtConOut;
    CVoiceRecordRing voiceRecord;
    std::atomic<int> voiceRecording{0};
};

struct ReceiveQueues {
    explicit ReceiveQueues(NoticePoster& poster);
    ReceiveQueues(const ReceiveQueues&) = delete;
    ReceiveQueues& operator=(const ReceiveQueues&) = delete;

    // The statistics the slot window shows (voice, video, text, board) start again.
    void ResetStats(int slot);

    CVideoReceiveQueue videoIn;
    CMediaReceiveQueue voiceIn, textIn, boardIn, fileIn, rmtConIn, midiIn, wescortIn;
};

struct ThreadRings {
    ThreadRings();
    ThreadRings(const ThreadRings&) = delete;
    ThreadRings& operator=(const ThreadRings&) = delete;

    CSlotCommandRings controlOut;
    CSlotCommandRings controlIn; // each with the taking of the slot it was filed for
    SharedPacketRing received;
    HeartbeatOutbox heartbeatsOut;
    CHeartbeatRings pings, echoes, heartbeatsIn;
    CAddressedPacketRing answers;
    CRingQueue connectRequests;
};

} // namespace kvo::peer
