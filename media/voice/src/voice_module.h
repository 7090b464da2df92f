#pragma once
// The voice library's module-wide state: the flags and values the exports set, the targets of
// the voice sent, the level, the last device error and the windows the notices go to; plus the
// peer kernel calls the library makes, replaceable by tests and drivers before start-up.
//
// Threads: the exports write on the user-interface thread; the microphone callback, the playback
// thread and the manager thread read. Plain values are atomics; the targets and the error text
// have a lock each, never held across a call out.
#include "kvo/peer_records.h"
#include "kvo/voice_messages.h"
#include "kvo/wave_device.h"
#include "kvo/window_handle.h"
#include "voice_level.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace kvo::voice {

inline constexpr int kVoiceSlots = 9;

// From the manager thread to the manager window, and from the capture handler to the dialog.
inline constexpr uint32_t WM_AUDIOMNGR_DEVICES_OPENED = 0x812F;
inline constexpr uint32_t WM_AUDIOSETTING_LEVEL = 0x813E;
// From the peer kernel: drop the voice queued for every slot.
inline constexpr uint32_t WM_AUDIOMNGR_AUDIO_BACKLOG = 0x87D5;

// The peer kernel as the library uses it.
struct VoiceKernel {
    std::function<int(const void*, int, const SelectiveSendInfo*)> put;
    std::function<int(int, void*, unsigned*, int*, int*)> receive;
    std::function<int(void*, int*)> feedback;
    std::function<int(int)> setAudioRecord;
    std::function<int(KvoHWnd)> setManagerWindow;
    std::function<int()> maxRemoteClients;
    // How notices reach a window (postMessage), and those sent and not posted (sendMessage).
    std::function<bool(KvoHWnd, uint32_t, uintptr_t, intptr_t)> post;
    std::function<intptr_t(KvoHWnd, uint32_t, uintptr_t, intptr_t)> send;
};
// The kernel's own exports.
VoiceKernel peerKernel();

class VoiceModule {
public:
    VoiceModule();

    // Back to the values after start-up; the kernel calls and the wave system stay.
    void Reset();

    // Target slot := on, then selective := 1 when 1..8 targets are set, else 0. Slots outside
    // 0..8 are ignored.
    void SetTarget(int slot, int on);
    SelectiveSendInfo targets() const;

    void SetLastError(const std::string& text);
    std::string lastError() const;

    // Posts to the hub window when there is one; SendHub waits until the hub handled it.
    void PostHub(uint32_t message, uintptr_t wParam, intptr_t lParam) const;
    void SendHub(uint32_t message, uintptr_t wParam, intptr_t lParam) const;

    // Arms (on) the one-time first-data notice of a slot; false outside 0..8.
    bool ArmFirstData(int slot, int on);
    // True once after arming, when data came from that slot.
    bool TakeFirstData(int slot);

    VoiceKernel kernel = peerKernel();
    // Made at start-up when not set (makeVoiceWaveSystem()).
    std::shared_ptr<WaveSystem> waveSystem;

    std::atomic<KvoHWnd> hub{0};
    std::atomic<KvoHWnd> managerWindow{0};
    // The settings dialog while it draws the microphone's level (shown, or calibrating hidden):
    // the capture handler measures and posts each buffer's level only then.
    std::atomic<KvoHWnd> dialogWindow{0};

    std::atomic<int> sendFlag{0};
    std::atomic<int> voiceActivation{1};
    std::atomic<int> administrator{0};
    std::atomic<double> threshold{0};
    std::atomic<double> waveOutVolume{0};
    std::atomic<double> micVolume{0};
    std::atomic<int> micOnAtStart{1};
    std::atomic<int> changed{0};
    std::atomic<int> devicesOpen{0};
    std::atomic<int> writeSwitch{1};
    std::atomic<int> codecId{16};
    LevelMeter level;

private:
    mutable std::mutex targetsMutex_;
    SelectiveSendInfo targets_{};
    mutable std::mutex errorMutex_;
    std::string lastError_;
    std::array<std::atomic<int>, kVoiceSlots> firstData_{};
};

} // namespace kvo::voice
