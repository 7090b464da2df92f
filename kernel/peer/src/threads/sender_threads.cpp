#include "threads/sender_threads.h"

#include "kvo/bounded_stream.h"
#include "kvo/net.h"
#include "kvo/peer_messages.h"
#include "kvo/peer_records.h"
#include "peer_intervals.h"
#include "queues/media_send_queue.h"
#include "queues/packet_rings.h"
#include "slots/slot_table.h"
#include "status/notice_poster.h"
#include "threads/worker_thread.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace kvo::peer {

namespace {

constexpr std::size_t SEGMENT_SEQUENCE_OFFSET = 20;
constexpr std::size_t SEGMENT_DATA_OFFSET = SEGMENT_HEAD_SIZE;

int32_t wordAt(const uint8_t* packet, std::size_t offset)
{
    BoundedReader in(packet + offset, 4);
    return in.i32();
}

bool connected(const PeerSlot& s)
{
    return s.inUse && s.state == SLOT_CONNECTED;
}

bool flagPair(const PeerSlot& s, int own, int peer)
{
    return s.sendFlag[std::size_t(own)] && s.peerFlag[std::size_t(peer)];
}

std::size_t sizeOf(const uint8_t* packet)
{
    return packetSizeOf(std::span<const uint8_t>(packet, PACKET_MAX_SIZE));
}

// An enable is reported only when it differs from what was reported last.
void reportIfChanged(const SenderContext& context, int& reported, int value, const std::atomic<KvoHWnd>& manager,
                     uint32_t message)
{
    if (value == reported)
        return;
    reported = value;
    postIfRegistered(context.poster, manager.load(), message, 0, value);
}

// Takes the oldest message and releases it unsent.
bool dropMessage(CMediaSendQueue& queue)
{
    if (!queue.HasData())
        return false;
    SelectiveSendInfo targets{};
    queue.BeginMessage(&targets);
    queue.EndMessage();
    return true;
}

} // namespace

void SendStats::restart()
{
    for (auto& n : sent)
        n = 0;
    for (auto& n : failed)
        n = 0;
    totalFailed = 0;
    sequenceGaps = 0;
    haveBase = false;
}

void SendStats::countSequence(uint32_t sequence)
{
    if (haveBase && int32_t(sequence - lastSequence) > 0)
        sequenceGaps += int64_t(sequence - lastSequence - 1);
    haveBase = true;
    lastSequence = sequence;
}

bool Eligible(const PeerSlot& slot, const SelectiveSendInfo& targets, int index)
{
    return connected(slot) && (!targets.selective || targets.target[index]);
}

// ---- main sender ----

MainSender::MainSender(const SenderContext& context, const MainSenderQueues& queues, const VoiceSender* voice)
    : context_(context), queues_(queues), voice_(voice), packet_(PACKET_MAX_SIZE)
{
}

void MainSender::pause(uint32_t ms)
{
    signal_->pause(ms);
}

uint32_t MainSender::randomPause(uint32_t modulus)
{
    return std::max<uint32_t>(1, uint32_t(random_()) % modulus);
}

void MainSender::reportEnables(bool paused)
{
    int video = 0, text = 0, board = 0;
    for (int slot = 0; slot < SLOT_COUNT; ++slot) {
        const PeerSlot s = context_.table.slot(slot);
        if (!connected(s))
            continue;
        video |= flagPair(s, FLAG_VIDEO_SEND, FLAG_VIDEO_RECEIVE);
        text |= flagPair(s, FLAG_TEXT_SEND, FLAG_TEXT_RECEIVE);
        board |= flagPair(s, FLAG_BOARD_SEND, FLAG_BOARD_RECEIVE);
    }
    if (paused)
        video = 0;
    reportIfChanged(context_, reportedVideo_, video, context_.windows.locVideo, WM_LOCVIDEOMNGR_SEND_ENABLE);
    if (!video)
        videoStats.restart();
    reportIfChanged(context_, reportedText_, text, context_.windows.text, WM_TEXTMNGR_SEND_ENABLE);
    const int boardBefore = reportedBoard_;
    reportIfChanged(context_, reportedBoard_, board, context_.windows.wbrd, WM_WBRDMNGR_SEND_ENABLE);
    if (board != boardBefore)
        postIfRegistered(context_.poster, context_.windows.wescort.load(), WM_WESCORTMNGR_SEND_ENABLE, 0, board);
}

bool MainSender::sendAnswer()
{
    // Every answer waiting goes out in this pass, as fast as the socket takes them: there are
    // at most as many as the table holds, and each is one small datagram.
    std::size_t sent = 0;
    std::array<uint8_t, CAddressedPacketRing::ANSWER_MAX> answer{};
    while (sent < CAddressedPacketRing::ANSWER_LIMIT) {
        const std::size_t length = queues_.answers.Pop(address_, answer);
        if (length == 0)
            break;
        ++sent;
        if (!context_.link.sendAnswer(address_, answer.data(), length))
            pause(1);
    }
    return sent > 0;
}

bool MainSender::sendControlCommands()
{
    bool took = false;
    for (int slot = 0; slot < SLOT_COUNT; ++slot) {
        uint32_t occupancy = 0;
        // A command queued for the slot's earlier peer is nobody's now: a goodbye would end the
        // connection of the peer who took the slot since. Such commands are passed over in the
        // same pass, so that however fast peers came and went in the slot, the command of the
        // peer in it now goes out at once.
        PeerSlot s{};
        bool live = false;
        for (std::size_t looked = 0; looked < CONTROL_RING_BOUNDS.entries && !live; ++looked) {
            if (!queues_.control.Pop(slot, packet_.data(), &occupancy))
                break;
            took = true;
            s = context_.table.slot(slot);
            live = s.inUse && s.occupancy == occupancy;
        }
        if (!live)
            continue;
        const int32_t code = wordAt(packet_.data(), PACKET_HEAD_SIZE);
        const std::size_t size = sizeOf(packet_.data());
        const bool hasAddress = s.ipAddress[0] != 0;
        if (code == CTRL_DISCONNECT) {
            if (hasAddress) {
                if (s.tcpMode) {
                    context_.link.sendToSlot(Port::Data, slot, s, packet_.data(), size);
                    pause(intervalMs(kTcpDisconnectPause));
                } else {
                    // Datagrams get lost; the goodbye goes out five times.
                    for (int i = 0; i < 5; ++i) {
                        context_.link.sendToSlot(Port::Data, slot, s, packet_.data(), size);
                        pause(1);
                    }
                }
            }
            // Unless the slot went to another peer during the pauses.
            if (context_.table.slot(slot).occupancy == occupancy) {
                context_.link.closeAndReset(slot);
                context_.link.peersChanged(slot);
            }
            continue;
        }
        if (hasAddress && !context_.link.sendToSlot(Port::Data, slot, s, packet_.data(), size))
            pause(1);
        // A slot that answered its peer "already connected" (a reverse request in the name of
        // a user another slot holds) has nothing more to carry either.
        if ((code == CTRL_REJECTED || code == CTRL_REFUSED || code == CTRL_ALREADY_CONNECTED) &&
            context_.table.slot(slot).occupancy == occupancy)
            context_.link.closeAndReset(slot);
    }
    return took;
}

bool MainSender::sendHeartbeat()
{
    if (!queues_.heartbeats.Pop(packet_.data()))
        return false;
    context_.link.heartbeatTaken();
    const int32_t code = wordAt(packet_.data(), PACKET_HEAD_SIZE);
    const std::size_t size = PACKET_HEAD_SIZE + HEARTBEAT_PAYLOAD;
    // A ping that asks one connection whether it stands names its slot behind the packet.
    const int32_t target = wordAt(packet_.data(), PACKET_HEAD_SIZE + HEARTBEAT_PAYLOAD) - 1;
    if (code == HEARTBEAT_PING && target >= 0 && target < SLOT_COUNT) {
        const PeerSlot s = context_.table.slot(target);
        if (connected(s))
            context_.link.sendToSlot(Port::Data, target, s, packet_.data(), size);
    } else if (code == HEARTBEAT_PING) {
        for (int slot = 0; slot < SLOT_COUNT; ++slot) {
            const PeerSlot s = context_.table.slot(slot);
            if (!connected(s))
                continue;
            if (context_.link.sendToSlot(Port::Data, slot, s, packet_.data(), size)) {
                context_.table.update(slot, [](PeerSlot& p) {
                    ++p.heartbeatMisses;
                    ++p.activityCount;
                });
            } else {
                pause(1);
            }
        }
    } else if (code == HEARTBEAT_ECHO) {
        const int32_t slot = wordAt(packet_.data(), 8);
        const PeerSlot s = context_.table.slot(slot);
        if (slot >= 0 && slot < SLOT_COUNT && connected(s))
            context_.link.sendToSlot(Port::Data, slot, s, packet_.data(), size);
    }
    return true;
}

bool MainSender::sendSegmentTo(int slot, const PeerSlot& peer, const uint8_t* segment, const MediaRule& rule)
{
    if (peer.ipAddress[0] == 0)
        return false;
    const std::size_t size = sizeOf(segment);
    for (int attempt = 0; attempt < rule.tries; ++attempt) {
        if (context_.link.sendToSlot(Port::Data, slot, peer, segment, size)) {
            if (rule.stats)
                ++rule.stats->sent[std::size_t(slot)];
            // Spreads the datagrams of a large message over time.
            pause(randomPause(9));
            return true;
        }
        if (rule.stats) {
            ++rule.stats->failed[std::size_t(slot)];
            ++rule.stats->totalFailed;
        }
        pause(rule.failPauseMs);
    }
    return false;
}

bool MainSender::sendMessage(CMediaSendQueue& queue, const MediaRule& rule, int* lastSlot, SelectiveSendInfo* taken)
{
    if (!queue.HasData())
        return false;
    SelectiveSendInfo targets{};
    queue.BeginMessage(&targets);
    if (taken)
        *taken = targets;
    queue.MarkMessage();
    bool counted = false;
    for (int slot = 0; slot < SLOT_COUNT; ++slot) {
        const PeerSlot s = context_.table.slot(slot);
        if (!s.inUse && rule.stats)
            rule.stats->sent[std::size_t(slot)] = 0;
        if (!Eligible(s, targets, slot) || (rule.sendFlag >= 0 && !flagPair(s, rule.sendFlag, rule.peerFlag)))
            continue;
        if (lastSlot)
            *lastSlot = slot;
        while (queue.NextSegment(packet_.data())) {
            if (rule.stats && !counted) {
                rule.stats->countSequence(uint32_t(wordAt(packet_.data(), SEGMENT_SEQUENCE_OFFSET)));
                counted = true;
            }
            if (rule.addressee) {
                const int32_t addressee = wordAt(packet_.data(), SEGMENT_DATA_OFFSET);
                if (addressee != SELF_SLOT && addressee != slot) {
                    // Not for this slot: read to the end so the queue rewinds for the next one.
                    while (queue.NextSegment(packet_.data())) {
                    }
                    break;
                }
            }
            sendSegmentTo(slot, s, packet_.data(), rule);
        }
    }
    queue.EndMessage();
    return true;
}

int MainSender::targetedSlotInUse(const SelectiveSendInfo& targets)
{
    int found = -1;
    if (!targets.selective)
        return found;
    for (int slot = 0; slot < SLOT_COUNT; ++slot)
        if (targets.target[slot] && context_.table.slot(slot).inUse)
            found = slot;
    return found;
}

bool MainSender::sendCameraHead()
{
    bool took = false;
    for (int slot = 0; slot < SLOT_COUNT; ++slot) {
        CMediaSendQueue& queue = queues_.cameraHead[std::size_t(slot)];
        if (!queue.HasData())
            continue;
        took = true;
        SelectiveSendInfo targets{};
        queue.BeginMessage(&targets);
        queue.MarkMessage();
        const PeerSlot s = context_.table.slot(slot);
        if (connected(s))
            while (queue.NextSegment(packet_.data()))
                sendSegmentTo(slot, s, packet_.data(), MediaRule{});
        queue.EndMessage();
    }
    return took;
}

bool MainSender::Cycle()
{
    // Read once, so that the notices and what goes out agree within the cycle.
    const bool paused = context_.table.statusLocked();
    reportEnables(paused);
    bool took = sendAnswer();
    took |= sendControlCommands();
    took |= sendHeartbeat();

    MediaRule text;
    text.sendFlag = FLAG_TEXT_SEND;
    text.peerFlag = FLAG_TEXT_RECEIVE;
    text.addressee = true;
    text.tries = 2;
    text.failPauseMs = 50;
    took |= sendMessage(queues_.text, text);
    took |= sendCameraHead();
    MediaRule board;
    board.sendFlag = FLAG_BOARD_SEND;
    board.peerFlag = FLAG_BOARD_RECEIVE;
    took |= sendMessage(queues_.board, board);
    took |= sendMessage(queues_.wescort, board);
    took |= sendMessage(queues_.midi, MediaRule{});
    MediaRule file;
    file.sendFlag = FLAG_FILE_SEND;
    file.peerFlag = FLAG_FILE_RECEIVE;
    int lastFileSlot = -1;
    SelectiveSendInfo fileTargets{};
    if (sendMessage(queues_.file, file, &lastFileSlot, &fileTargets)) {
        took = true;
        // A block that could go nowhere (the peer turned its file receiving off) still awaits
        // its answer on the slot it was meant for: the transfer's own time-out then resends it
        // and in the end gives the send up, instead of waiting for ever in the media pause.
        const int answerSlot = lastFileSlot >= 0 ? lastFileSlot : targetedSlotInUse(fileTargets);
        if (answerSlot >= 0)
            context_.link.awaitFileBlockAnswer(answerSlot);
    }

    // Every peer was told that video is off while the pause lasts.
    if (paused)
        return dropMessage(queues_.video) || took;
    // Video yields to voice whenever voice is waiting.
    if (voice_ && voice_->hadVoice()) {
        pause(5);
        return true;
    }
    MediaRule video;
    video.sendFlag = FLAG_VIDEO_SEND;
    video.peerFlag = FLAG_VIDEO_RECEIVE;
    video.stats = &videoStats;
    took |= sendMessage(queues_.video, video);
    return took;
}

void MainSender::run(WorkerThread& thread)
{
    signal_ = &thread.signal();
    random_.seed(uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (;;) {
        const bool took = Cycle();
        thread.markReady();
        if (took) {
            if (!signal_->pause(randomPause(18)))
                break;
        } else if (!signal_->wait()) {
            break;
        }
    }
    signal_ = &ownSignal_;
}

// ---- voice sender ----

VoiceSender::VoiceSender(const SenderContext& context, CMediaSendQueue& voice)
    : context_(context), queue_(voice), segment_(PACKET_MAX_SIZE)
{
}

void VoiceSender::reportEnables(bool paused)
{
    int play = 0, send = 0, hold = 0;
    for (int slot = 0; slot < SLOT_COUNT; ++slot) {
        const PeerSlot s = context_.table.slot(slot);
        if (!connected(s))
            continue;
        play = 1;
        send |= flagPair(s, FLAG_VOICE_SEND, FLAG_VOICE_RECEIVE);
        // A peer holding the floor silences everybody who has not been given the word.
        hold |= !s.sendFlag[FLAG_VOICE_HOLD] && s.peerFlag[FLAG_VOICE_HOLD] && !s.peerFlag[FLAG_VOICE_HOLD_RELEASE];
    }
    if (hold)
        send = 0;
    if (paused)
        play = send = 0;
    reportIfChanged(context_, reportedPlay_, play, context_.windows.audio, WM_AUDIOMNGR_PLAY_ENABLE);
    reportIfChanged(context_, reportedSend_, send, context_.windows.audio, WM_AUDIOMNGR_SEND_ENABLE);
    if (!send)
        voiceStats.restart();
}

bool VoiceSender::Cycle()
{
    const bool paused = context_.table.statusLocked();
    reportEnables(paused);
    CMediaSendQueue& queue = queue_;
    if (!queue.HasData()) {
        hadVoice_ = false;
        return false;
    }
    if (paused) {
        // Nothing goes out, so there is nothing for video to make way for.
        hadVoice_ = false;
        return dropMessage(queue);
    }
    hadVoice_ = true;
    SelectiveSendInfo targets{};
    queue.BeginMessage(&targets);
    queue.MarkMessage();
    bool counted = false;
    for (int slot = 0; slot < SLOT_COUNT; ++slot) {
        const PeerSlot s = context_.table.slot(slot);
        if (!s.inUse) {
            voiceStats.sent[std::size_t(slot)] = 0;
            voiceStats.failed[std::size_t(slot)] = 0;
            continue;
        }
        if (!Eligible(s, targets, slot) || !flagPair(s, FLAG_VOICE_SEND, FLAG_VOICE_RECEIVE) ||
            (s.tcpMode && !s.voiceLinkUp) || s.ipAddress[0] == 0)
            continue;
        while (queue.NextSegment(segment_.data())) {
            if (!counted) {
                voiceStats.countSequence(uint32_t(wordAt(segment_.data(), SEGMENT_SEQUENCE_OFFSET)));
                counted = true;
            }
            if (context_.link.sendToSlot(Port::Voice, slot, s, segment_.data(), sizeOf(segment_.data()))) {
                ++voiceStats.sent[std::size_t(slot)];
            } else {
                ++voiceStats.failed[std::size_t(slot)];
                ++voiceStats.totalFailed;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }
    queue.EndMessage();
    return true;
}

void VoiceSender::run(WorkerThread& thread)
{
    for (;;) {
        const bool took = Cycle();
        thread.markReady();
        if (thread.signal().stopped())
            break;
        if (!took && !thread.signal().wait())
            break;
    }
}

} // namespace kvo::peer
