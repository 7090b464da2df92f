/*
 * Builds the table of callbacks that forward the library's kernel calls to the peer kernel's C
 * functions and to window messages, and holds the module-wide settings. Reset restores the
 * settings. The send targets and the last error sit behind their own mutexes. The per-slot
 * first-data flags are set by ArmFirstData and consumed once by TakeFirstData.
 */
#include "voice_module.h"

#include "kvo/window.h"
#include "kvoCKernel.h"

namespace kvo::voice {

VoiceKernel peerKernel()
{
    // The lambdas are matched to VoiceKernel's members by position, so their order must follow its
    // declaration.
    return VoiceKernel{
        [](const void* data, int length, const SelectiveSendInfo* targets) {
            return BvCKernel_PutCapAudioData(data, length, targets);
        },
        [](int slot, void* buffer, unsigned* length, int* privateFlag, int* pending) {
            return BvCKernel_GetRcvAudioData(slot, buffer, length, privateFlag, pending);
        },
        [](void* buffer, int* length) { return BvCKernel_GetFeedbackAudioData(buffer, length); },
        [](int on) { return BvCKernel_SetAudioRecord(on); },
        [](KvoHWnd window) { return BvCKernel_SetAudioMngrhWnd(window); },
        [] { return BvCKernel_GetMaxRemoteClientCount(); },
        [](KvoHWnd window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
            return postMessage(window, message, wParam, lParam);
        },
        [](KvoHWnd window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
            return sendMessage(window, message, wParam, lParam);
        },
    };
}

// Construction and Reset start from the same defaults.
VoiceModule::VoiceModule() { Reset(); }

void VoiceModule::Reset()
{
    {
        std::lock_guard lock(targetsMutex_);
        targets_ = SelectiveSendInfo{};
    }
    SetLastError({});
    hub = 0;
    managerWindow = 0;
    dialogWindow = 0;
    sendFlag = 0;
    voiceActivation = 1;
    administrator = 0;
    threshold = 0;
    waveOutVolume = 0;
    micVolume = 0;
    micOnAtStart = 1;
    changed = 0;
    devicesOpen = 0;
    writeSwitch = 1;
    codecId = 16;
    // Reset sets the current level to 0, not the kLevelMinimum of a new LevelMeter, and leaves the
    // level's range untouched.
    level.current = 0;
    for (auto& f : firstData_)
        f = 0;
}

void VoiceModule::SetTarget(int slot, int on)
{
    if (slot < 0 || slot >= kVoiceSlots)
        return;
    // A send copies the record under the same lock, so it never sees a half-made recount.
    std::lock_guard lock(targetsMutex_);
    kvoSetSendTarget(&targets_, slot, on);
}

SelectiveSendInfo VoiceModule::targets() const
{
    std::lock_guard lock(targetsMutex_);
    return targets_;
}

void VoiceModule::SetLastError(const std::string& text)
{
    std::lock_guard lock(errorMutex_);
    // At most 255 characters are kept.
    lastError_ = text.substr(0, 255);
}

std::string VoiceModule::lastError() const
{
    std::lock_guard lock(errorMutex_);
    return lastError_;
}

void VoiceModule::PostHub(uint32_t message, uintptr_t wParam, intptr_t lParam) const
{
    // hub is loaded once, so the test and the call use the same window; with no hub or no
    // callback, nothing is sent.
    if (const KvoHWnd window = hub.load(); window && kernel.post)
        kernel.post(window, message, wParam, lParam);
}

void VoiceModule::SendHub(uint32_t message, uintptr_t wParam, intptr_t lParam) const
{
    if (const KvoHWnd window = hub.load(); window && kernel.send)
        kernel.send(window, message, wParam, lParam);
}

bool VoiceModule::ArmFirstData(int slot, int on)
{
    if (slot < 0 || slot >= kVoiceSlots)
        return false;
    firstData_[slot] = on;
    return true;
}

bool VoiceModule::TakeFirstData(int slot)
{
    // exchange reads and clears in one step, so each arming is taken by one caller only.
    return slot >= 0 && slot < kVoiceSlots && firstData_[slot].exchange(0) != 0;
}

} // namespace kvo::voice
