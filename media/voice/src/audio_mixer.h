#pragma once
// The system mixer as the audio setting dialog's mixer panel uses it: a volume fader and a mute
// switch for the speaker (wave-out) line and for the microphone line. The real device's mixer is
// the ALSA simple mixer of the card behind the PCM; the virtual device has a mixer of its own
// that only keeps the values.
//
// Threads: one (the dialog's).
#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _snd_mixer snd_mixer_t;

namespace kvo::voice {

// The microphone monitor is the microphone heard through the speakers: a mute switch only.
enum class MixerLine { WaveOut, Microphone, MicrophoneMonitor };
inline constexpr int kMixerLines = 3;

class AudioMixer {
public:
    virtual ~AudioMixer() = default;
    // Steps of the line's fader; 0 when it has none.
    virtual int faderSteps(MixerLine line) const = 0;
    virtual bool hasMute(MixerLine line) const = 0;
    // Fader value 0..65535.
    virtual unsigned volume(MixerLine line) const = 0;
    virtual void setVolume(MixerLine line, unsigned value) = 0;
    virtual bool muted(MixerLine line) const = 0;
    virtual void setMuted(MixerLine line, bool on) = 0;

    // Called with a line whose values another program changed.
    void onChange(std::function<void(MixerLine)> handler) { changed_ = std::move(handler); }
    // Descriptors that become readable when the mixer has notices, and the call that handles
    // them (and calls the change handler).
    virtual std::vector<int> descriptors() { return {}; }
    virtual void handleEvents() {}

protected:
    void notifyChanged(MixerLine line) const
    {
        if (changed_)
            changed_(line);
    }

private:
    std::function<void(MixerLine)> changed_;
};

// The mixer of the wave back end in use ("alsa", "virtual"); null when there is none or it
// cannot be opened.
std::unique_ptr<AudioMixer> openAudioMixer(const std::string& backend, const std::string& alsaDevice = "default");

// The ALSA simple mixer over a mixer whose elements are loaded (from then on owned): playback
// "Master" (else "PCM") and capture "Capture" (else "Mic"); null, the mixer closed, when it has
// neither.
std::unique_ptr<AudioMixer> alsaMixerOver(snd_mixer_t* mixer);

// Keeps values only: 65 steps and a mute switch on the wave-out and microphone lines, a mute
// switch on the monitor. Another program's change is played by changeFromOutside.
class FakeMixer final : public AudioMixer {
public:
    int faderSteps(MixerLine line) const override { return line == MixerLine::MicrophoneMonitor ? 0 : 65; }
    bool hasMute(MixerLine) const override { return true; }
    unsigned volume(MixerLine line) const override { return volume_[int(line)]; }
    void setVolume(MixerLine line, unsigned value) override { volume_[int(line)] = value > 65535 ? 65535 : value; }
    bool muted(MixerLine line) const override { return muted_[int(line)]; }
    void setMuted(MixerLine line, bool on) override { muted_[int(line)] = on; }
    void changeFromOutside(MixerLine line, unsigned value, bool mute)
    {
        setVolume(line, value);
        setMuted(line, mute);
        notifyChanged(line);
    }

private:
    unsigned volume_[kMixerLines] = {65535, 65535, 0};
    bool muted_[kMixerLines] = {false, false, false};
};

} // namespace kvo::voice
