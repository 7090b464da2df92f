#pragma once
// VoiceCodec: the one codec of the voice library. Outgoing PCM is companded to 8-bit codes at
// 8000 per second, expanded back and coded as GSM 06.10 frames into a VoicePacket; incoming
// packets go the other way into PCM of the open speaker's format. Every coder state has a lock
// of its own and decoding uses no shared buffer, so the microphone callback, the playback
// thread, the recorders and the user-interface thread may all call in at once; each state keeps
// its order of frames only when one thread at a time feeds it, as the callers arrange.
#include "kvo/wave_format.h"
#include "voice_packet.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>

struct gsm_state;

namespace kvo::voice {

class VoiceCodec {
public:
    static constexpr int kEncoders = 2;
    static constexpr int kDecoders = 11;
    static constexpr int kLiveEncoder = 0;      // the microphone's sends
    static constexpr int kRecordingEncoder = 1; // every recording file
    static constexpr int kFeedbackDecoder = 9;  // the own voice taken back from the peer kernel
    static constexpr int kRecordingDecoder = 10; // a recording file being played
    // Decoders 0..8 decode the peers of slots 0..8.

    VoiceCodec() = default;
    ~VoiceCodec();
    VoiceCodec(const VoiceCodec&) = delete;
    VoiceCodec& operator=(const VoiceCodec&) = delete;

    // Makes the 13 coder states (no libgsm option is set); false when libgsm could not.
    bool Create();
    void Destroy();
    bool created() const;

    // The formats of the devices, copied when they open; all zero before.
    int SetCaptureFormat(const WaveFormat& format, int bufferBytes);
    int SetPlaybackFormat(const WaveFormat& format, int bufferBytes);
    WaveFormat captureFormat() const;
    WaveFormat playbackFormat() const;

    // Capture-format PCM to codes; at most kMaxVoiceCodes are made.
    int PcmToCodes(const uint8_t* pcm, std::size_t bytes, std::span<uint8_t, kMaxVoiceCodes> codes) const;
    // Codes to a packet in out; the packet length, 2 for no codes, 0 when out is too small or
    // the encoder does not exist.
    int Encode(int encoderIndex, std::span<const uint8_t> codes, std::span<uint8_t> out);
    // PcmToCodes then Encode; 0 when the PCM gave no codes.
    int EncodePcm(int encoderIndex, const uint8_t* pcm, std::size_t bytes, std::span<uint8_t> out);
    // A packet to codes: the count taken from the packet (kMaxVoiceCodes when outside
    // 1..kMaxVoiceCodes), every code that no frame of the packet covers, or whose frame libgsm
    // refuses, is silence. Returns the count; 0 when the decoder does not exist.
    int Decode(int decoderIndex, std::span<const uint8_t> packet, std::span<uint8_t, kMaxVoiceCodes> codes);
    // Codes to playback-format PCM; the bytes written (at most out's size).
    std::size_t CodesToPcm(std::span<const uint8_t> codes, std::span<uint8_t> out) const;
    // Decode then CodesToPcm into out, bounded by its size.
    std::size_t DecodeToPcm(int decoderIndex, std::span<const uint8_t> packet, std::span<uint8_t> out);

private:
    struct Coder {
        std::mutex mutex;
        gsm_state* state = nullptr;
    };

    mutable std::mutex formatMutex_;
    WaveFormat capture_{};
    WaveFormat playback_{};
    std::array<Coder, kEncoders> encoders_;
    std::array<Coder, kDecoders> decoders_;
};

} // namespace kvo::voice
