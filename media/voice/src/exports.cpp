/*
 * Exposes the voice library's C entry points, which forward to one process-wide VoiceModule and
 * VoiceCodec and, once BvAudio_Startup has run, to a CAudioMngrWnd held in g_manager.
 * BvAudio_Startup must come first: it checks the kernel's slot count, resets the module, creates
 * the wave system and codec, then the manager window. Settings such as volumes, threshold and
 * flags are written straight into VoiceModule fields, where the dialog and manager thread read
 * them. Most calls that need the manager or its thread do nothing, or return 0, before Startup or
 * after BvAudio_Cleanup.
 */
#include "kvoAudio.h"

#include "audio_mngr_wnd.h"
#include "kvo/prompter.h"
#include "voice_codec.h"
#include "voice_library.h"

#include <cstring>
#include <memory>
#include <string>

namespace kvo::voice {

namespace {
// Owns the manager window; its presence is what Startup, Cleanup and the dialog calls test.
std::unique_ptr<CAudioMngrWnd> g_manager;
// The path buffer of the manager window: a base path with ".bva" must fit in 260 bytes.
constexpr std::size_t kPathBytes = 260;
constexpr std::size_t kErrorOutBytes = 1024;

// Null when there is no manager, which each recording and playback export checks before use.
CManagerThread* managerThread() { return g_manager ? g_manager->managerThread() : nullptr; }

// The base path with ".bva", or empty when it would not fit the path buffer.
std::string recordingPath(const char* basePath)
{
    if (!basePath)
        return {};
    // strnlen stops reading at 260 bytes. Example: a 255-byte base gives a 259-byte path and is
    // kept; a 256-byte base gives 260 and yields empty.
    std::string path(basePath, strnlen(basePath, kPathBytes));
    path += ".bva";
    return path.size() < kPathBytes ? path : std::string();
}
} // namespace

// Function-local statics, created on first call and shared by every export.
VoiceModule& voiceModule()
{
    static VoiceModule module;
    return module;
}

VoiceCodec& voiceCodec()
{
    static VoiceCodec codec;
    return codec;
}

CAudioMngrWnd* voiceManager() { return g_manager.get(); }

} // namespace kvo::voice

using namespace kvo::voice;

KVO_API int BvAudio_Startup(KvoHWnd parent)
{
    VoiceModule& module = voiceModule();
    // A kernel without maxRemoteClients, or one reporting other than kVoiceSlots, gets a message
    // box and 0 before anything is created.
    if (!module.kernel.maxRemoteClients || module.kernel.maxRemoteClients() != kVoiceSlots) {
        kvo::prompter().messageBox(parent, "Sorry... Library Version does not matched(Audio Manager) !", "kavuno",
                                   kvo::MB_ICONINFORMATION);
        return 0;
    }
    // A second Startup returns 1 without resetting the module or making a new manager.
    if (g_manager)
        return 1;
    module.Reset();
    if (!module.waveSystem)
        module.waveSystem = makeVoiceWaveSystem();
    if (!voiceCodec().created())
        voiceCodec().Create();
    g_manager = std::make_unique<CAudioMngrWnd>(module, voiceCodec(), parent);
    // Returns 1 only when the window got a nonzero handle; g_manager stays set either way.
    return g_manager->hwnd() != 0;
}

KVO_API void BvAudio_SetUIParenthWnd(KvoHWnd uiParent) { voiceModule().hub = uiParent; }

KVO_API int BvAudio_Cleanup(void)
{
    VoiceModule& module = voiceModule();
    // Playback is closed while the thread still exists, and the hub and the kernel's manager
    // window are cleared before the manager is destroyed.
    if (CManagerThread* thread = managerThread())
        thread->ClosePlayback();
    module.hub = 0;
    if (module.kernel.setManagerWindow)
        module.kernel.setManagerWindow(0);
    // 1 only when a manager existed; the codec is destroyed in either case.
    const int destroyed = g_manager ? 1 : 0;
    g_manager.reset();
    voiceCodec().Destroy();
    return destroyed;
}

KVO_API void BvAudio_SetSelectiveSendInfo(int slot, int on) { voiceModule().SetTarget(slot, on); }

KVO_API int BvAudio_SetRcvFirstData(int slot, int on)
{
    voiceModule().ArmFirstData(slot, on);
    return on;
}

KVO_API int BvAudio_GetLastErrorMessage(char* out)
{
    if (!out)
        return 0;
    // out must hold 1024 bytes: the text is cut to 1023 characters plus terminator, and the return
    // counts the terminator. Example: a 1500-character error copies 1023 characters and returns
    // 1024.
    const std::string text = voiceModule().lastError().substr(0, kErrorOutBytes - 1);
    std::memcpy(out, text.c_str(), text.size() + 1);
    return int(text.size() + 1);
}

KVO_API void BvAudio_SetAudioCapFlag(int send, int voiceActivation)
{
    voiceModule().sendFlag = send;
    voiceModule().voiceActivation = voiceActivation;
}

KVO_API int BvAudio_AudioFilePlay(const char* wavPath, int loop)
{
    CManagerThread* thread = managerThread();
    if (!wavPath || !*wavPath || !thread)
        return 0;
    // The sound path is read no further than 260 bytes.
    thread->PlaySoundFile(std::string(wavPath, strnlen(wavPath, kPathBytes)), loop != 0);
    return 1;
}

KVO_API int BvAudio_AudioFileStop(void)
{
    CManagerThread* thread = managerThread();
    return thread ? thread->StopSoundFile() : 0;
}

KVO_API int BvAudio_ShowAudioSettingDialog(int show) { return g_manager ? g_manager->ShowDialog(show != 0) : 0; }

KVO_API int BvAudio_CloseAudioSettingDialog(void)
{
    if (g_manager)
        g_manager->CloseDialog();
    // The changed flag is cleared even when there is no manager.
    voiceModule().changed = 0;
    return 1;
}

KVO_API int BvAudio_IsShowAudioSettingDialog(void) { return g_manager && g_manager->DialogVisible() ? 1 : 0; }
KVO_API int BvAudio_IsChangedOption(void) { return voiceModule().changed; }

KVO_API void BvAudio_GetVolume(double* waveOut, double* mic, double* thresholdDb)
{
    if (waveOut)
        *waveOut = voiceModule().waveOutVolume;
    if (mic)
        *mic = voiceModule().micVolume;
    if (thresholdDb)
        *thresholdDb = voiceModule().threshold;
}

KVO_API int BvAudio_SetVolume(double waveOut, double mic, double thresholdDb)
{
    voiceModule().waveOutVolume = waveOut;
    voiceModule().micVolume = mic;
    voiceModule().threshold = thresholdDb;
    // The values are stored even with no manager, in which case 0 is returned.
    return g_manager ? g_manager->ApplySettingsOnce() : 0;
}

KVO_API void BvAudio_SetVolumeCtrl(double waveOut, double mic)
{
    if (g_manager)
        g_manager->SetVolumeCtrl(waveOut, mic);
}

KVO_API void BvAudio_SetWaveOutSwitch(int on)
{
    if (g_manager)
        g_manager->SetWaveOutSwitch(on != 0);
}

KVO_API int BvAudio_SetThreshHold(void) { return g_manager ? g_manager->SilentCalibration() : 0; }
KVO_API void BvAudio_SetStartMicStatus(int on) { voiceModule().micOnAtStart = on; }
KVO_API int BvAudio_GetStartMicStatus(void) { return voiceModule().micOnAtStart; }
KVO_API void BvAudio_SetAdministrator(int on) { voiceModule().administrator = on; }
KVO_API void BvAudio_SetWavePlay(int on) { voiceModule().writeSwitch = on; }

KVO_API int BvAudio_SetAudioCodec(int codecId)
{
    // Only the low byte is kept: 0x1234 stores and returns 0x34.
    voiceModule().codecId = codecId & 0xFF;
    return codecId & 0xFF;
}

KVO_API int BvAudio_SetAudioRecord(int slot, const char* basePath)
{
    CManagerThread* thread = managerThread();
    const std::string path = recordingPath(basePath);
    // A null or too-long base path gives an empty path, which is refused like a missing thread or
    // a slot outside 0..kVoiceSlots-1.
    if (!thread || path.empty() || slot < 0 || slot >= kVoiceSlots)
        return 0;
    return thread->StartSlotRecording(slot, path) ? 1 : 0;
}

KVO_API void BvAudio_SetAudioRecordStop(int slot)
{
    if (CManagerThread* thread = managerThread(); thread && slot >= 0 && slot < kVoiceSlots)
        thread->StopSlotRecording(slot);
}

KVO_API int BvAudio_SetOwnAudioRecord(const char* basePath)
{
    CManagerThread* thread = managerThread();
    const std::string path = recordingPath(basePath);
    if (!thread || path.empty())
        return 0;
    return thread->StartOwnRecording(path) ? 1 : 0;
}

KVO_API int BvAudio_SetOwnAudioRecordStop(void)
{
    CManagerThread* thread = managerThread();
    return thread ? thread->StopOwnRecording() : 0;
}

KVO_API int BvAudio_SaveAudioFileOpen(const char* basePath)
{
    CManagerThread* thread = managerThread();
    if (!thread)
        return 0;
    // Returns 1 whenever the thread exists, whatever OpenRecording makes of the path.
    thread->OpenRecording(recordingPath(basePath));
    return 1;
}

// Each generated export returns 0 without a manager thread and 1 otherwise; the operation's own
// outcome is not reported.
#define KVO_RECORDING_EXPORT(name, operation)                                                                          \
    KVO_API int name(void)                                                                                             \
    {                                                                                                                  \
        CManagerThread* thread = managerThread();                                                                      \
        if (!thread)                                                                                                   \
            return 0;                                                                                                  \
        thread->operation();                                                                                           \
        return 1;                                                                                                      \
    }
KVO_RECORDING_EXPORT(BvAudio_SaveAudioFileClose, CloseRecording)
KVO_RECORDING_EXPORT(BvAudio_SaveAudioFilePlay, PlayRecording)
KVO_RECORDING_EXPORT(BvAudio_SaveAudioFilePause, PauseRecording)
KVO_RECORDING_EXPORT(BvAudio_SaveAudioFileStop, StopRecording)
#undef KVO_RECORDING_EXPORT

KVO_API int BvAudio_SaveAudioFileOffset(int byteOffset)
{
    CManagerThread* thread = managerThread();
    if (!thread)
        return 0;
    thread->SetRecordingOffset(byteOffset);
    return 1;
}

KVO_API int BvAudio_StartAudioRecording(void)
{
    CManagerThread* thread = managerThread();
    // OpenCapture's result is passed back as it is.
    return thread ? thread->OpenCapture() : 0;
}

KVO_API int BvAudio_StopAudioRecording(void)
{
    CManagerThread* thread = managerThread();
    return thread ? thread->CloseCaptureAndDelete() : 0;
}
