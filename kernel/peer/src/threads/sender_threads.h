#pragma once
// The two threads that put everything the kernel sends on the wire. The main sender serves the
// answers to slot-less requesters (every one waiting, each cycle), the queued control commands,
// the heartbeats and every media but voice, one message per queue and cycle; the voice sender
// serves voice. Both decide per
// slot whether a message may go there, and the main sender paces itself with short random
// pauses so that one large message does not crowd out the others. While a media pause holds
// (the slot table's status lock), video and voice count as disabled: what is put meanwhile is
// taken and dropped, so nothing the peers were told is off leaves the machine, and nothing
// stale follows once the pause ends.
#include "wire/peer_protocol.h"
#include "transport/socket_readers.h"
#include "threads/work_signal.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

struct SelectiveSendInfo;

namespace kvo::peer {

class WorkerThread;
class CMediaSendQueue;
class CAddressedPacketRing;
class CSlotPacketRings;
class CPacketRing;
class SlotTable;
struct ManagerWindows;
struct NoticePoster;
struct PeerSlot;

// What the senders need of the rest of the kernel besides the slot table and their queues.
// Called on the sender threads only.
class SenderLink {
public:
    virtual ~SenderLink() = default;
    // Writes one packet to a slot: over its TCP connection of that port when the slot is in
    // TCP mode, else as a datagram to its address. False when it could not go.
    virtual bool sendToSlot(Port port, int slot, const PeerSlot& peer, const void* data, std::size_t length) = 0;
    // One datagram on the data port to a requester that has no slot.
    virtual bool sendAnswer(const std::string& address, const void* data, std::size_t length) = 0;
    // Closes the slot's TCP connections (in TCP mode) and resets it.
    virtual void closeAndReset(int slot) = 0;
    // The managers hear that the peers changed (after a goodbye freed the slot).
    virtual void peersChanged(int slot) = 0;
    // A file block went to the slot (or was meant for it): its answer is awaited.
    virtual void awaitFileBlockAnswer(int slot) = 0;
    // A heartbeat left the outbox: what waited for its share of room there may move up.
    virtual void heartbeatTaken() {}
};

// Where the senders' enable notices go, and the table they decide from.
struct SenderContext {
    SlotTable& table;
    SenderLink& link;
    NoticePoster& poster;
    const ManagerWindows& windows;
};

// The queues the main sender drains, in the order of its cycle.
struct MainSenderQueues {
    CAddressedPacketRing& answers;
    CSlotCommandRings& control;
    HeartbeatOutbox& heartbeats;
    CMediaSendQueue& text;
    std::array<CMediaSendQueue, SLOT_COUNT>& cameraHead;
    CMediaSendQueue& board;
    CMediaSendQueue& wescort;
    CMediaSendQueue& midi;
    CMediaSendQueue& file;
    CMediaSendQueue& video;
};

// Send counters the communication status dialog reads.
struct SendStats {
    std::array<std::atomic<int>, SLOT_COUNT> sent{};
    std::array<std::atomic<int>, SLOT_COUNT> failed{};
    std::atomic<int> totalFailed{0};
    std::atomic<int64_t> sequenceGaps{0};
    bool haveBase = false;
    uint32_t lastSequence = 0;

    void restart();
    void countSequence(uint32_t sequence);
};

// Whether a message with these targets may go to the slot: connected, and selected when the
// targets are selective.
bool Eligible(const PeerSlot& slot, const SelectiveSendInfo& targets, int index);

class VoiceSender;

class MainSender {
public:
    // voice, when given, is the voice sender whose waiting voice holds video back.
    MainSender(const SenderContext& context, const MainSenderQueues& queues, const VoiceSender* voice);

    // One cycle; true when anything was taken from a queue.
    bool Cycle();
    void run(WorkerThread& thread);

    SendStats videoStats;

private:
    struct MediaRule {
        int sendFlag = -1; // the own flag and the peer's flag that must both be set; -1 none
        int peerFlag = -1;
        bool addressee = false; // text: the record's first word names the target slot (9: all)
        int tries = 1;
        uint32_t failPauseMs = 1;
        SendStats* stats = nullptr;
    };

    void reportEnables(bool paused);
    bool sendAnswer();
    bool sendControlCommands();
    bool sendHeartbeat();
    bool sendCameraHead();
    // Sends the oldest message of the queue to every slot it may go to; returns the last slot
    // that got it (-1 none) through lastSlot, the message's targets through taken, and whether
    // a message was taken.
    bool sendMessage(CMediaSendQueue& queue, const MediaRule& rule, int* lastSlot = nullptr,
                     SelectiveSendInfo* taken = nullptr);
    // The last slot in use that the targets select; -1 when none is, or the targets are not selective.
    int targetedSlotInUse(const SelectiveSendInfo& targets);
    bool sendSegmentTo(int slot, const PeerSlot& peer, const uint8_t* segment, const MediaRule& rule);
    void pause(uint32_t ms);
    uint32_t randomPause(uint32_t modulus);

    SenderContext context_;
    MainSenderQueues queues_;
    const VoiceSender* voice_;
    WorkSignal ownSignal_;
    WorkSignal* signal_ = &ownSignal_;
    std::minstd_rand random_;
    std::vector<uint8_t> packet_;
    std::string address_;
    int reportedVideo_ = 0, reportedText_ = 0, reportedBoard_ = 0;
};

class VoiceSender {
public:
    VoiceSender(const SenderContext& context, CMediaSendQueue& voice);

    // One cycle; true when a voice message was taken.
    bool Cycle();
    void run(WorkerThread& thread);
    // Set while voice keeps coming: the main sender holds video back meanwhile.
    bool hadVoice() const { return hadVoice_.load(); }

    SendStats voiceStats;

private:
    void reportEnables(bool paused);

    SenderContext context_;
    CMediaSendQueue& queue_;
    std::vector<uint8_t> segment_;
    std::atomic<bool> hadVoice_{false};
    int reportedPlay_ = 0, reportedSend_ = 0;
};

} // namespace kvo::peer
