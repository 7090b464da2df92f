#pragma once
// The two threads that put everything the kernel sends on the wire. The main sender serves the
// answers to slot-less requesters, the queued control commands, the heartbeats and every media
// but voice, one message per queue and cycle; the voice sender serves voice. Both decide per
// slot whether a message may go there, and the main sender paces itself with short random
// pauses so that one large message does not crowd out the others.
#include "wire/peer_protocol.h"
#include "transport/socket_readers.h"
#include "threads/work_signal.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <random>
#include <vector>

struct SelectiveSendInfo;

namespace kvo::peer {

class PeerKernel;
class CMediaSendQueue;
class WorkerThread;
struct PeerSlot;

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

class MainSender {
public:
    explicit MainSender(PeerKernel& kernel);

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

    void reportEnables();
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

    PeerKernel& kernel_;
    WorkSignal ownSignal_;
    WorkSignal* signal_ = &ownSignal_;
    std::minstd_rand random_;
    std::vector<uint8_t> packet_;
    std::string address_;
    int reportedVideo_ = 0, reportedText_ = 0, reportedBoard_ = 0;
};

class VoiceSender {
public:
    explicit VoiceSender(PeerKernel& kernel);

    // One cycle; true when a voice message was taken.
    bool Cycle();
    void run(WorkerThread& thread);
    // Set while voice keeps coming: the main sender holds video back meanwhile.
    bool hadVoice() const { return hadVoice_.load(); }

    SendStats voiceStats;

private:
    void reportEnables();

    PeerKernel& kernel_;
    std::vector<uint8_t> segment_;
    std::atomic<bool> hadVoice_{false};
    int reportedPlay_ = 0, reportedSend_ = 0;
};

} // namespace kvo::peer
