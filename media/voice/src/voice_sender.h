#pragma once
// VoiceSender: what becomes of each filled microphone buffer. It goes to the peers when the peer
// kernel and the user both allow sending and, with voice activation on, its level lies strictly
// above the threshold; it feeds the own-voice recording; and the settings dialog, while it
// exists, is told a new level is there.
//
// Threads: onBufferFilled runs on the microphone port's thread; the setters and the own
// recording's start and stop on the manager window's thread.
#include "voice_packet.h"
#include "voice_recorder.h"
#include "wave_devices.h"

#include <array>
#include <atomic>
#include <string>

namespace kvo::voice {

class VoiceModule;

// A level that is not strictly above the threshold (equal, -inf, NaN) is not sent.
inline bool levelAboveThreshold(double level, double threshold) { return level > threshold; }

class VoiceSender : public CaptureSink {
public:
    VoiceSender(VoiceModule& module, VoiceCodec& codec, WaveInDevice& device);

    void onBufferFilled(const uint8_t* data, std::size_t bytes) override;
    // Codes one buffer and hands it to the peer kernel for the current targets; the packet
    // length (0 when nothing was coded).
    int SendBuffer(const uint8_t* data, std::size_t bytes);

    void SetSendEnable(bool on) { sendEnable_ = on; }
    bool sendEnable() const { return sendEnable_; }

    // Own-voice recording into path (".bva" already appended). The flag is set even when the
    // file could not be made (nothing is then written); false in that case.
    bool StartOwnRecording(const std::string& path);
    void StopOwnRecording();
    bool ownRecording() const { return ownRecording_; }

private:
    VoiceModule& module_;
    VoiceCodec& codec_;
    WaveInDevice& device_;
    VoiceRecorderSet recorder_;
    std::atomic<bool> sendEnable_{false};
    std::atomic<bool> ownRecording_{false};
    std::array<uint8_t, kVoiceBufferBytes> packet_{}; // the port's thread only
};

} // namespace kvo::voice
