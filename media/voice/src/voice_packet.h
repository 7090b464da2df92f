#pragma once
// VoicePacket, the voice payload on the wire and the record of voice recording files:
//   offset 0, 2 bytes: sample count, unsigned 16-bit big-endian (codes at 8000 per second)
//   offset 2, 33 x N:  N = ceil(count / 160) GSM 06.10 full-rate frames as libgsm packs them
// Samples that pad the last frame beyond the count are coded as linear 0.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace kvo::voice {

inline constexpr std::size_t kVoicePacketHeaderBytes = 2;
inline constexpr std::size_t kGsmFrameBytes = 33;
inline constexpr std::size_t kGsmFrameSamples = 160;
// The largest count a decoder takes; a count of 0, a negative one (0x8000 and above) or one
// above this decodes as this many codes.
inline constexpr int kMaxVoiceCodes = 3200;
inline constexpr std::size_t kMaxVoiceFrames = kMaxVoiceCodes / kGsmFrameSamples;
// The buffers a packet is built in and received into.
inline constexpr std::size_t kVoiceBufferBytes = 4096;

inline std::size_t voiceFramesFor(int count) { return count > 0 ? (std::size_t(count) + kGsmFrameSamples - 1) / kGsmFrameSamples : 0; }
inline std::size_t voicePacketBytes(int count) { return kVoicePacketHeaderBytes + kGsmFrameBytes * voiceFramesFor(count); }

// The count as stored, read as a signed 16-bit number; 0 when the packet is shorter than 2.
inline int voicePacketCount(std::span<const uint8_t> packet)
{
    if (packet.size() < kVoicePacketHeaderBytes)
        return 0;
    return int16_t(uint16_t(packet[0] << 8 | packet[1]));
}
inline void putVoicePacketCount(uint8_t* packet, int count)
{
    packet[0] = uint8_t(uint16_t(count) >> 8);
    packet[1] = uint8_t(count);
}

// The size of a whole packet at the start of bytes, from its own count; nullopt when the count
// is outside 1..3200 (its size cannot be known) or the bytes hold less than the packet.
inline std::optional<std::size_t> wholeVoicePacketBytes(std::span<const uint8_t> bytes)
{
    const int count = voicePacketCount(bytes);
    if (count < 1 || count > kMaxVoiceCodes)
        return std::nullopt;
    const std::size_t size = voicePacketBytes(count);
    if (size > bytes.size())
        return std::nullopt;
    return size;
}

} // namespace kvo::voice
