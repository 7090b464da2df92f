/*
 * Owns two GSM encoder states and eleven decoder states, each behind its own mutex, and keeps the
 * device formats behind a separate mutex. Encoding turns capture PCM into codes with pcmToCodes
 * and expands each code to a 16-bit sample. It then encodes the samples frame by frame after the
 * packet header and writes the count in front. Decoding runs the reverse: frames to samples,
 * samples to codes padded with silence, and codes to playback PCM with codesToPcm. Create must run
 * before coding; a missing state makes Encode and Decode return 0.
 */
#include "voice_codec.h"

#include "companding.h"
#include "pcm_codes.h"

#include <algorithm>
#include <cstring>
#include <gsm.h>

namespace kvo::voice {

VoiceCodec::~VoiceCodec() { Destroy(); }

bool VoiceCodec::Create()
{
    bool ok = true;
    auto make = [&](Coder& coder) {
        std::lock_guard lock(coder.mutex);
        if (!coder.state)
            coder.state = gsm_create();
        // Every coder is still tried after a failure, and an existing state is kept, so calling
        // Create again fills in only the failures.
        ok = ok && coder.state;
    };
    std::for_each(encoders_.begin(), encoders_.end(), make);
    std::for_each(decoders_.begin(), decoders_.end(), make);
    return ok;
}

void VoiceCodec::Destroy()
{
    auto destroy = [](Coder& coder) {
        std::lock_guard lock(coder.mutex);
        if (coder.state)
            gsm_destroy(coder.state);
        coder.state = nullptr;
    };
    std::for_each(encoders_.begin(), encoders_.end(), destroy);
    std::for_each(decoders_.begin(), decoders_.end(), destroy);
}

// Only encoder 0 is checked, the first state Create attempts.
bool VoiceCodec::created() const { return encoders_[0].state != nullptr; }

int VoiceCodec::SetCaptureFormat(const WaveFormat& format, int /*bufferBytes*/)
{
    // Formats are copied whole under the lock, so readers never get a half-written WaveFormat.
    std::lock_guard lock(formatMutex_);
    capture_ = format;
    return 0;
}

int VoiceCodec::SetPlaybackFormat(const WaveFormat& format, int /*bufferBytes*/)
{
    std::lock_guard lock(formatMutex_);
    playback_ = format;
    return 0;
}

WaveFormat VoiceCodec::captureFormat() const
{
    std::lock_guard lock(formatMutex_);
    return capture_;
}

WaveFormat VoiceCodec::playbackFormat() const
{
    std::lock_guard lock(formatMutex_);
    return playback_;
}

int VoiceCodec::PcmToCodes(const uint8_t* pcm, std::size_t bytes, std::span<uint8_t, kMaxVoiceCodes> codes) const
{
    // The capture format is copied once, so a change during the call does not mix two formats.
    return int(pcmToCodes(captureFormat(), pcm, bytes, codes.data(), codes.size()));
}

int VoiceCodec::Encode(int encoderIndex, std::span<const uint8_t> codes, std::span<uint8_t> out)
{
    if (encoderIndex < 0 || encoderIndex >= kEncoders)
        return 0;
    const int count = int(std::min<std::size_t>(codes.size(), kMaxVoiceCodes));
    const std::size_t length = voicePacketBytes(count);
    if (out.size() < length)
        return 0;
    Coder& coder = encoders_[encoderIndex];
    std::lock_guard lock(coder.mutex);
    if (!coder.state)
        return 0;
    gsm_signal samples[kGsmFrameSamples];
    for (std::size_t frame = 0; frame < voiceFramesFor(count); ++frame) {
        for (std::size_t i = 0; i < kGsmFrameSamples; ++i) {
            const std::size_t at = frame * kGsmFrameSamples + i;
            // Positions past count become zero samples, padding the last frame.
            samples[i] = at < std::size_t(count) ? expandCode(codes[at]) : 0;
        }
        gsm_encode(coder.state, samples, out.data() + kVoicePacketHeaderBytes + frame * kGsmFrameBytes);
    }
    putVoicePacketCount(out.data(), count);
    return int(length);
}

int VoiceCodec::EncodePcm(int encoderIndex, const uint8_t* pcm, std::size_t bytes, std::span<uint8_t> out)
{
    std::array<uint8_t, kMaxVoiceCodes> codes;
    const int count = PcmToCodes(pcm, bytes, codes);
    if (count <= 0)
        return 0;
    return Encode(encoderIndex, std::span<const uint8_t>(codes.data(), std::size_t(count)), out);
}

int VoiceCodec::Decode(int decoderIndex, std::span<const uint8_t> packet, std::span<uint8_t, kMaxVoiceCodes> codes)
{
    if (decoderIndex < 0 || decoderIndex >= kDecoders)
        return 0;
    int count = voicePacketCount(packet);
    // A count outside the range still plays a full packet's worth of codes.
    if (count < 1 || count > kMaxVoiceCodes)
        count = kMaxVoiceCodes;
    // Frames as the length gives them, a trailing part counting as one; only the frames that
    // the codes can hold are decoded.
    const std::size_t body = packet.size() > kVoicePacketHeaderBytes ? packet.size() - kVoicePacketHeaderBytes : 0;
    // For example, a body one and a half frames long counts as two frames.
    const std::size_t frames = std::min((body + kGsmFrameBytes - 1) / kGsmFrameBytes, kMaxVoiceFrames);
    Coder& coder = decoders_[decoderIndex];
    std::size_t made = 0;
    {
        std::lock_guard lock(coder.mutex);
        if (!coder.state)
            return 0;
        gsm_byte frame[kGsmFrameBytes];
        gsm_signal samples[kGsmFrameSamples];
        for (std::size_t k = 0; k < frames; ++k) {
            const std::size_t at = kVoicePacketHeaderBytes + k * kGsmFrameBytes;
            const std::size_t have = std::min(kGsmFrameBytes, packet.size() - at);
            std::memset(frame, 0, sizeof frame);
            std::memcpy(frame, packet.data() + at, have);
            // A refused frame becomes silent samples so that later frames keep their places.
            if (gsm_decode(coder.state, frame, samples) != 0)
                std::fill(std::begin(samples), std::end(samples), 0);
            for (gsm_signal s : samples)
                codes[made++] = compressSample(s);
        }
    }
    // Codes past the decoded frames become silence; count may exceed made, and the caller still
    // gets count codes.
    std::fill(codes.begin() + std::ptrdiff_t(made), codes.end(), kSilenceCode);
    return count;
}

std::size_t VoiceCodec::CodesToPcm(std::span<const uint8_t> codes, std::span<uint8_t> out) const
{
    return codesToPcm(playbackFormat(), codes.data(), codes.size(), out.data(), out.size());
}

std::size_t VoiceCodec::DecodeToPcm(int decoderIndex, std::span<const uint8_t> packet, std::span<uint8_t> out)
{
    std::array<uint8_t, kMaxVoiceCodes> codes;
    const int count = Decode(decoderIndex, packet, codes);
    if (count <= 0)
        return 0;
    // Only count codes reach the PCM conversion, even when more frames were decoded.
    return CodesToPcm(std::span<const uint8_t>(codes.data(), std::size_t(count)), out);
}

} // namespace kvo::voice
