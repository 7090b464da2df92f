#pragma once
// Reading a send queue the way the sender threads do, for tests of segmentation and reassembly.
#include "kvo/peer_records.h"
#include "queues/media_send_queue.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kvo::peer::testing {

using Segment = std::array<uint8_t, PACKET_MAX_SIZE>;

// Takes the oldest message's segments (as one target would get them) and releases it.
inline std::vector<Segment> takeMessage(CMediaSendQueue& queue, SelectiveSendInfo* info = nullptr)
{
    std::vector<Segment> segments;
    SelectiveSendInfo local{};
    queue.BeginMessage(info ? info : &local);
    queue.MarkMessage();
    Segment segment{};
    while (queue.NextSegment(segment.data()))
        segments.push_back(segment);
    queue.EndMessage();
    return segments;
}

inline std::vector<uint8_t> patternRecord(std::size_t n, uint8_t seed = 1)
{
    std::vector<uint8_t> record(n);
    for (std::size_t i = 0; i < n; ++i)
        record[i] = static_cast<uint8_t>(i * 131 + seed);
    return record;
}

} // namespace kvo::peer::testing
