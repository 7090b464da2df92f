/*
 * Builds the kernel's three queue groups. Each send queue gets the packet type stamped into its
 * segments. Each receive queue gets its arrival message, its statistics message (0 for none) and
 * its pending limit. The thread rings get their record sizes and bounds.
 */
#include "queues/kernel_queues.h"

#include "kvo/peer_messages.h"
#include "slots/connect_requests.h"

namespace kvo::peer {

SendQueues::SendQueues()
{
    videoOut.SetMediaType(PACKET_VIDEO);
    voiceOut.SetMediaType(PACKET_VOICE);
    textOut.SetMediaType(PACKET_TEXT);
    boardOut.SetMediaType(PACKET_BOARD);
    fileOut.SetMediaType(PACKET_FILE_DATA);
    midiOut.SetMediaType(PACKET_MIDI);
    wescortOut.SetMediaType(PACKET_WESCORT);
    // Every per-slot remote-control queue carries the same camera-head packet type.
    for (CMediaSendQueue& q : rmtConOut)
        q.SetMediaType(PACKET_CAMERA_HEAD);
}

ReceiveQueues::ReceiveQueues(NoticePoster& poster)
    : videoIn(poster)
    , voiceIn(poster)
    , textIn(poster)
    , boardIn(poster)
    , fileIn(poster)
    , rmtConIn(poster)
    , midiIn(poster)
    , wescortIn(poster)
{
    // One row per receive queue keeps its three settings together, so adding a queue takes one
    // line in the table below.
    struct ReceiveSetup {
        CMediaReceiveQueue& queue;
        uint32_t dataMessage;
        uint32_t slotMessage;
        int pendingLimit;
    };
    const ReceiveSetup receive[] = {
        {videoIn, WM_RMTVIDEOMNGR_DATA_ARRIVED, WM_PEERCONN_VIDEO_STATS, PENDING_LIMIT_VIDEO},
        {voiceIn, WM_AUDIOMNGR_DATA_ARRIVED, WM_PEERCONN_AUDIO_STATS, PENDING_LIMIT_DEFAULT},
        {textIn, WM_TEXTMNGR_DATA_ARRIVED, WM_PEERCONN_TEXT_STATS, PENDING_LIMIT_SMALL},
        {boardIn, WM_WBRDMNGR_DATA_ARRIVED, WM_PEERCONN_BOARD_STATS, PENDING_LIMIT_BOARD},
        {fileIn, WM_PEERCONN_FILE_DATA, 0, PENDING_LIMIT_SMALL},
        {rmtConIn, WM_RMTCONMNGR_DATA_ARRIVED, 0, PENDING_LIMIT_SMALL},
        {midiIn, WM_MIDIMNGR_DATA_ARRIVED, 0, PENDING_LIMIT_SMALL},
        {wescortIn, WM_WESCORTMNGR_DATA_ARRIVED, 0, PENDING_LIMIT_SMALL},
    };
    // Voice and file need modes the other queues do not, so they are set apart from the common
    // loop.
    voiceIn.SetVoice();
    fileIn.SetInOrder();
    for (const ReceiveSetup& r : receive) {
        r.queue.SetDataMessage(r.dataMessage);
        r.queue.SetSlotMessage(r.slotMessage);
        r.queue.SetPendingLimit(r.pendingLimit);
    }
}

void ReceiveQueues::ResetStats(int slot)
{
    // Only these four queues keep the statistics the slot window shows. The first cast gives the
    // initializer list one element type, since videoIn is a CVideoReceiveQueue.
    for (CMediaReceiveQueue* q : {static_cast<CMediaReceiveQueue*>(&voiceIn), static_cast<CMediaReceiveQueue*>(&videoIn),
                                  &textIn, &boardIn})
        q->ResetStats(slot);
}

ThreadRings::ThreadRings()
    : received(RECEIVED_RING_BOUNDS)
    , connectRequests(CONNECT_REQUEST_SIZE, CRingQueue::OccupiedWord::FirstWordOfRecord, CONNECT_REQUEST_BOUNDS)
{
}

} // namespace kvo::peer
