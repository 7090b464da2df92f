#pragma once
// CAudioMngrWnd: the voice library's hidden manager window, the one the peer kernel posts to and
// the one through which every export reaches the devices. Its manager thread opens the speaker
// side (the playback thread) and the microphone, tells the window how that went and then waits
// to be told to stop.
//
// Threads: the window and its operations belong to the user-interface thread that made it; the
// manager thread only opens and closes the devices; the window's operations wait for the opening
// to finish before touching them.
#include "audio_setting_dlg.h"
#include "kvo/window.h"
#include "voice_codec.h"
#include "voice_sender.h"
#include "waveform_play.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kvo::voice {

class VoiceModule;

// At shut-down the manager thread looks at each device's position this often until it stops
// moving, for at most the limit (a ring of 15 buffers of 200 ms drains in 3 s).
inline constexpr Interval kDeviceStillLook{"voice.device_still_look", 10};
inline constexpr Interval kDeviceStillLimit{"voice.device_still_limit", 4000};

class CManagerThread {
public:
    CManagerThread(VoiceModule& module, VoiceCodec& codec, const Clock& clock = systemClock());
    ~CManagerThread();

    // Starts the thread; it posts WM_AUDIOMNGR_DEVICES_OPENED to window or, when no device
    // opened, WM_HUB_AUDIO_DEVICES_FAILED to the hub.
    void Begin(KvoHWnd window);
    // Stops the thread: the microphone stops keeping buffers and the speaker is paused, the
    // thread waits until both positions stop moving, then ends playback and closes the
    // microphone. Returns when it has ended.
    void Stop();

    // Every operation below waits until the thread has opened the devices.
    void SetSendEnable(bool on);
    void OpenPlayback();
    void ClosePlayback();
    bool PlaySoundFile(const std::string& path, bool loop);
    bool StopSoundFile();
    bool StartSlotRecording(int slot, const std::string& path);
    void StopSlotRecording(int slot);
    bool StartOwnRecording(const std::string& path);
    int StopOwnRecording();
    bool OpenRecording(const std::string& path);
    void CloseRecording();
    void PlayRecording();
    void PauseRecording();
    void StopRecording();
    void SetRecordingOffset(int bytes);
    int OpenCapture();
    int CloseCaptureAndDelete();

    WaveformPlay* playback();
    WaveInDevice* microphone();

private:
    void run(KvoHWnd window);
    void shutDown();
    void waitUntilStill(const std::function<uint32_t()>& position);
    void stopPlayback();
    void waitStarted();
    int closeCapture();
    int openCapture();

    VoiceModule& module_;
    VoiceCodec& codec_;
    const Clock& clock_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool started_ = false; // under mutex_
    bool stop_ = false;    // under mutex_
    std::unique_ptr<WaveformPlay> play_;
    std::unique_ptr<WaveInDevice> mic_;
    std::unique_ptr<VoiceSender> sender_;
    bool captureOpen_ = false;
    bool sendEnable_ = false;
};

class CAudioMngrWnd : public HiddenWindow {
public:
    static constexpr int kControlId = 300001;

    CAudioMngrWnd(VoiceModule& module, VoiceCodec& codec, KvoHWnd parent);
    ~CAudioMngrWnd() override;

    intptr_t onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    CManagerThread* managerThread() { return thread_.get(); }
    // Applies the stored settings once through a hidden settings dialog: posts
    // WM_HUB_AUDIO_STATE the first time. 0 while the devices are not open or a dialog exists.
    int ApplySettingsOnce();

    // The settings dialog: shown or hidden (made when absent; 0 unless the devices are open),
    // closed, visible; the mixer's volumes and wave-out mute; the silent calibration.
    int ShowDialog(bool show);
    void CloseDialog();
    bool DialogVisible() const;
    void SetVolumeCtrl(double waveOut, double mic);
    void SetWaveOutSwitch(bool on);
    int SilentCalibration();
    CAudioSettingDlg* dialog() { return dialog_.get(); }

private:
    std::unique_ptr<CAudioSettingDlg> dialog_;
    VoiceModule& module_;
    std::unique_ptr<CManagerThread> thread_;
    bool statePosted_ = false;
};

} // namespace kvo::voice
