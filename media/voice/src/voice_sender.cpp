/*
 * Routes each filled microphone buffer. onBufferFilled decides on sending from the module's flags
 * and the measured level, appends the buffer to slot 0 of its own recorder while own recording is
 * on, and tells the settings dialog a level is ready. SendBuffer codes the buffer with the live
 * encoder and gives the packet to the peer kernel for the current targets.
 */
#include "voice_sender.h"

#include "kvo/window.h"
#include "voice_codec.h"
#include "voice_module.h"

namespace kvo::voice {

VoiceSender::VoiceSender(VoiceModule& module, VoiceCodec& codec, WaveInDevice& device)
    : module_(module), codec_(codec), device_(device), recorder_(codec)
{
}

void VoiceSender::onBufferFilled(const uint8_t* data, std::size_t bytes)
{
    if (!data)
        return;
    // Remembers whether the level was already measured, so the dialog's level needs no second
    // measurement.
    bool measured = false;
    if (sendEnable_ && module_.sendFlag) {
        if (module_.voiceActivation) {
            const double level = device_.MeasureLevel(data, bytes);
            measured = true;
            if (levelAboveThreshold(level, module_.threshold))
                SendBuffer(data, bytes);
        } else {
            SendBuffer(data, bytes);
        }
    }
    if (ownRecording_)
        recorder_.Append(0, data, bytes);
    if (const KvoHWnd dialog = module_.dialogWindow.load()) {
        if (!measured)
            device_.MeasureLevel(data, bytes);
        postMessage(dialog, WM_AUDIOSETTING_LEVEL, 0, 0);
    }
}

int VoiceSender::SendBuffer(const uint8_t* data, std::size_t bytes)
{
    packet_.fill(0);
    const int length = codec_.EncodePcm(VoiceCodec::kLiveEncoder, data, bytes, packet_);
    const SelectiveSendInfo targets = module_.targets();
    // Nothing goes to the kernel for an administrator, yet the coded length is still returned.
    if (length > 0 && !module_.administrator && module_.kernel.put)
        module_.kernel.put(packet_.data(), length, &targets);
    return length;
}

bool VoiceSender::StartOwnRecording(const std::string& path)
{
    recorder_.Reset(0);
    const bool created = recorder_.Open(0, path, device_.format());
    ownRecording_ = true;
    return created;
}

void VoiceSender::StopOwnRecording()
{
    // Cleared before the close. An append that still arrives afterwards keeps nothing, because the
    // slot is no longer open.
    ownRecording_ = false;
    recorder_.Close(0);
}

} // namespace kvo::voice
