/*
 * Runs the manager thread that opens and closes the voice devices, and the hidden manager window
 * that passes the kernel's and the exports' requests on to it. Begin starts the thread. run makes
 * the playback side and the capture, sets started_ under the mutex and wakes the waiters, then
 * posts the outcome to the window and sleeps until Stop sets stop_. Each operation other than
 * Begin and Stop first waits for started_ or stop_, so a caller never meets play_, mic_ or sender_
 * half made. The window turns the devices-opened notice into a single hidden-dialog pass that
 * applies the stored settings, followed by notices to the hub.
 */
#include "audio_mngr_wnd.h"

#include "kvo/peer_messages.h"
#include "voice_module.h"

#include <chrono>
#include "kvo/thread_name.h"

namespace kvo::voice {

namespace {
constexpr int kSlots = 9;
// At most this many buffers are drained from each slot per backlog notice.
constexpr int kBacklogTakes = 101;
} // namespace

CManagerThread::CManagerThread(VoiceModule& module, VoiceCodec& codec, const Clock& clock)
    : module_(module), codec_(codec), clock_(clock)
{
}

CManagerThread::~CManagerThread() { Stop(); }

void CManagerThread::Begin(KvoHWnd window)
{
    // The thread holds this; Stop joins it, and the destructor calls Stop, so the object outlives
    // the thread.
    thread_ = std::thread([this, window] {
        kvo::nameThisThread("kvo-audio-mngr");
        run(window);
    });
}

void CManagerThread::run(KvoHWnd window)
{
    WaveSystem& system = *module_.waveSystem;
    auto play = std::make_unique<WaveformPlay>(module_, codec_, system);
    const bool speaker = play->Start();
    // A speaker that fails to start leaves play_ null, so playback operations then do nothing or
    // return false.
    if (!speaker)
        play.reset();
    {
        std::lock_guard lock(mutex_);
        play_ = std::move(play);
    }
    // Capture opens before started_ is set, so no waiting operation can run alongside it.
    const int microphone = openCapture();
    {
        std::lock_guard lock(mutex_);
        started_ = true;
    }
    cv_.notify_all();
    // Both outcomes reach the hub through the manager window, on the user-interface thread:
    // posted from here, a failure could arrive before the program told the library its hub.
    module_.devicesOpen = speaker || microphone ? 1 : 0;
    postMessage(window, WM_AUDIOMNGR_DEVICES_OPENED, speaker ? 1 : 0, microphone ? 1 : 0);
    // With no device open the thread ends here; Stop then runs the shut-down itself.
    if (!speaker && !microphone)
        return;
    {
        std::unique_lock lock(mutex_);
        // Only stop_ ends this wait; Stop sets it and notifies.
        cv_.wait(lock, [this] { return stop_; });
    }
    shutDown();
}

void CManagerThread::shutDown()
{
    // The microphone keeps no more buffers and the speaker takes no more mixes; what they still
    // hold drains before either closes.
    if (mic_)
        mic_->SetStopFlag(true);
    if (play_)
        play_->SetPaused(true);
    if (mic_)
        waitUntilStill([this] { return mic_->position(); });
    if (play_)
        waitUntilStill([this] { return play_->device().position(); });
    stopPlayback();
    closeCapture();
    sender_.reset();
    mic_.reset();
}

void CManagerThread::waitUntilStill(const std::function<uint32_t()>& position)
{
    // A device whose position never settles must not hold the program's exit for ever.
    const uint32_t start = clock_.now();
    uint32_t last = position();
    for (;;) {
        // Returns when two looks one interval apart agree, or when the limit has passed. Unsigned
        // subtraction keeps the elapsed time right even if the clock wraps.
        std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs(kDeviceStillLook)));
        const uint32_t now = position();
        if (now == last || clock_.now() - start >= intervalMs(kDeviceStillLimit))
            return;
        last = now;
    }
}

void CManagerThread::stopPlayback()
{
    std::unique_ptr<WaveformPlay> play;
    {
        std::lock_guard lock(mutex_);
        // play_ is taken out under the lock, and RequestStop then runs without the lock held.
        play = std::move(play_);
    }
    if (play)
        play->RequestStop();
}

void CManagerThread::waitStarted()
{
    std::unique_lock lock(mutex_);
    // Waking on stop_ as well means a caller is not held once Stop has begun.
    cv_.wait(lock, [this] { return started_ || stop_; });
}

void CManagerThread::Stop()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable())
        thread_.join();
    // The thread ends without its shut-down only when no device opened; nothing is left then.
    shutDown();
    // With the flag cleared, ShowDialog, SilentCalibration and ApplySettingsOnce return 0.
    module_.devicesOpen = 0;
}

WaveformPlay* CManagerThread::playback()
{
    waitStarted();
    return play_.get();
}

WaveInDevice* CManagerThread::microphone()
{
    waitStarted();
    return mic_.get();
}

void CManagerThread::SetSendEnable(bool on)
{
    waitStarted();
    // The flag is remembered so that a sender made later by openCapture starts with the same
    // setting.
    sendEnable_ = on;
    if (sender_)
        sender_->SetSendEnable(on);
}

void CManagerThread::OpenPlayback()
{
    if (WaveformPlay* p = playback())
        p->OpenPlayback();
}

void CManagerThread::ClosePlayback()
{
    if (WaveformPlay* p = playback())
        p->ClosePlayback();
}

bool CManagerThread::PlaySoundFile(const std::string& path, bool loop)
{
    WaveformPlay* p = playback();
    return p && p->PlaySoundFile(path, loop);
}

bool CManagerThread::StopSoundFile()
{
    WaveformPlay* p = playback();
    return p && p->StopSoundFile();
}

bool CManagerThread::StartSlotRecording(int slot, const std::string& path)
{
    WaveformPlay* p = playback();
    return p && p->StartSlotRecording(slot, path);
}

void CManagerThread::StopSlotRecording(int slot)
{
    if (WaveformPlay* p = playback())
        p->StopSlotRecording(slot);
}

bool CManagerThread::StartOwnRecording(const std::string& path)
{
    waitStarted();
    return sender_ && sender_->StartOwnRecording(path);
}

int CManagerThread::StopOwnRecording()
{
    waitStarted();
    if (!sender_)
        return 0;
    sender_->StopOwnRecording();
    // Returns 1 whenever a sender exists, whether or not a recording was running.
    return 1;
}

bool CManagerThread::OpenRecording(const std::string& path)
{
    WaveformPlay* p = playback();
    return p && p->OpenRecording(path);
}

void CManagerThread::CloseRecording()
{
    if (WaveformPlay* p = playback())
        p->CloseRecording();
}

void CManagerThread::PlayRecording()
{
    if (WaveformPlay* p = playback())
        p->PlayRecording();
}

void CManagerThread::PauseRecording()
{
    if (WaveformPlay* p = playback())
        p->PauseRecording();
}

void CManagerThread::StopRecording()
{
    if (WaveformPlay* p = playback())
        p->StopRecording();
}

void CManagerThread::SetRecordingOffset(int bytes)
{
    if (WaveformPlay* p = playback())
        p->SetRecordingOffset(bytes);
}

int CManagerThread::OpenCapture()
{
    waitStarted();
    return openCapture();
}

int CManagerThread::openCapture()
{
    // A second open while capture is open reports success without touching the device.
    if (captureOpen_)
        return 1;
    // The microphone and its sender are made once and kept across close and reopen. The sender
    // becomes the microphone's sink and takes the remembered send flag.
    if (!mic_) {
        mic_ = std::make_unique<WaveInDevice>(*module_.waveSystem, codec_, module_.level);
        sender_ = std::make_unique<VoiceSender>(module_, codec_, *mic_);
        sender_->SetSendEnable(sendEnable_);
        mic_->SetSink(sender_.get());
    }
    if (const int error = mic_->Open()) {
        module_.SetLastError(mic_->ErrorText(error));
        closeCapture();
        return 0;
    }
    captureOpen_ = true;
    return 1;
}

int CManagerThread::closeCapture()
{
    if (!mic_ || !captureOpen_)
        return 0;
    mic_->SetStopFlag(true);
    // If Close fails, captureOpen_ stays true, so a later close can try again.
    if (mic_->Close() != 0)
        return 0;
    captureOpen_ = false;
    return 1;
}

int CManagerThread::CloseCaptureAndDelete()
{
    waitStarted();
    const int result = closeCapture();
    if (sender_)
        sender_->StopOwnRecording();
    // The microphone goes before the sender it was given as its sink.
    mic_.reset();
    sender_.reset();
    return result;
}

// ---- window

CAudioMngrWnd::CAudioMngrWnd(VoiceModule& module, VoiceCodec& codec, KvoHWnd parent)
    : HiddenWindow(parent, kControlId), module_(module), thread_(std::make_unique<CManagerThread>(module, codec))
{
    // The handle reaches the module and the kernel before the thread can post anything.
    module_.managerWindow = hwnd();
    if (module_.kernel.setManagerWindow)
        module_.kernel.setManagerWindow(hwnd());
    thread_->Begin(hwnd());
}

CAudioMngrWnd::~CAudioMngrWnd()
{
    // The window goes first so that no message reaches onMessage during the teardown below.
    destroyWindow(hwnd());
    dialog_.reset();
    thread_->Stop();
    thread_.reset();
    module_.managerWindow = 0;
}

int CAudioMngrWnd::ApplySettingsOnce()
{
    if (!module_.devicesOpen || dialog_)
        return 0;
    // Making the dialog applies the stored volumes to the mixer.
    dialog_ = std::make_unique<CAudioSettingDlg>(module_);
    dialog_->Show(false);
    const bool initialised = dialog_->mixerPanel().initialised();
    // The state reaches the hub only once per window, however often settings are applied.
    if (!statePosted_) {
        statePosted_ = true;
        module_.PostHub(WM_HUB_AUDIO_STATE, 0, initialised ? 1 : 0);
    }
    // The mixer keeps the applied settings after the dialog is gone.
    dialog_.reset();
    return 1;
}

int CAudioMngrWnd::ShowDialog(bool show)
{
    if (!module_.devicesOpen)
        return 0;
    if (!dialog_)
        dialog_ = std::make_unique<CAudioSettingDlg>(module_);
    dialog_->Show(show);
    return 1;
}

void CAudioMngrWnd::CloseDialog()
{
    dialog_.reset();
    module_.changed = 0;
}

bool CAudioMngrWnd::DialogVisible() const { return dialog_ && dialog_->isVisible(); }

void CAudioMngrWnd::SetVolumeCtrl(double waveOut, double mic)
{
    // Without a dialog, neither the stored volumes nor the mixer change.
    if (!dialog_)
        return;
    module_.waveOutVolume = waveOut;
    module_.micVolume = mic;
    // The volumes are stored even when the mixer panel is not initialised; only the mixer write
    // waits for it.
    if (dialog_->mixerPanel().initialised())
        dialog_->mixerPanel().ApplyVolumes(waveOut, mic);
}

void CAudioMngrWnd::SetWaveOutSwitch(bool on)
{
    if (dialog_)
        dialog_->mixerPanel().SetWaveOutSwitch(on);
}

int CAudioMngrWnd::SilentCalibration()
{
    if (!module_.devicesOpen)
        return 0;
    // An existing dialog is left as it is, and no calibration starts.
    if (dialog_)
        return 1;
    dialog_ = std::make_unique<CAudioSettingDlg>(module_);
    dialog_->Show(false);
    dialog_->StartSilentCalibration();
    return 1;
}

intptr_t CAudioMngrWnd::onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    switch (message) {
    case WM_AUDIOMNGR_SEND_ENABLE:
        thread_->SetSendEnable(lParam != 0);
        return 1;
    case WM_AUDIOMNGR_PLAY_ENABLE:
        if (lParam)
            thread_->OpenPlayback();
        else
            thread_->ClosePlayback();
        return 1;
    case WM_AUDIOMNGR_AUDIO_BACKLOG: {
        if (!module_.kernel.receive)
            return 1;
        // One scratch buffer serves every take. Received data is discarded, and a failed receive
        // ends that slot, so there are at most 9 * 101 = 909 calls.
        std::vector<uint8_t> scratch(kVoiceBufferBytes);
        for (int slot = 0; slot < kSlots; ++slot)
            for (int take = 0; take < kBacklogTakes; ++take) {
                unsigned length = 0;
                int privateFlag = 0, pending = 0;
                if (!module_.kernel.receive(slot, scratch.data(), &length, &privateFlag, &pending))
                    break;
            }
        return 1;
    }
    case WM_AUDIOMNGR_DEVICES_OPENED:
        // Both flags zero means neither the speaker nor the microphone opened.
        if (!wParam && !lParam) {
            module_.PostHub(WM_HUB_AUDIO_DEVICES_FAILED, 0, 0);
            return 1;
        }
        // The settings are applied, and WM_HUB_AUDIO_STATE posted, before the hub hears that the
        // devices opened.
        ApplySettingsOnce();
        module_.PostHub(WM_HUB_AUDIO_DEVICES_OPENED, wParam, lParam);
        return 1;
    default:
        return 1;
    }
}

} // namespace kvo::voice
