/*
 * Adapts an ALSA simple mixer to the dialog's AudioMixer and picks the back end by name. At
 * construction AlsaMixer looks up one element per MixerLine. It registers itself as each element's
 * callback, so that handleEvents, called when the descriptors turn readable, reports outside
 * changes through notifyChanged and forgets removed elements. Volumes are scaled between each
 * element's lo..hi range and the dialog's 0..65535 values. They are read from the front-left
 * channel and written to all channels. openAudioMixer opens, attaches, registers and loads the
 * mixer before alsaMixerOver takes ownership of it.
 */
#include "audio_mixer.h"

#include <alsa/asoundlib.h>

#include <algorithm>

namespace kvo::voice {

namespace {

class AlsaMixer final : public AudioMixer {
public:
    explicit AlsaMixer(snd_mixer_t* mixer) : mixer_(mixer)
    {
        // Names are tried in order. A playback element is taken if it has a volume or a switch,
        // while the monitor's "Mic" is taken only if it has a playback switch.
        elements_[0] = find({"Master", "PCM"}, true, false);
        elements_[1] = find({"Capture", "Mic"}, false, false);
        elements_[2] = find({"Mic"}, true, true);
        for (snd_mixer_elem_t* e : elements_)
            if (e) {
                snd_mixer_elem_set_callback(e, &AlsaMixer::elementChanged);
                // The stored pointer is how the static elementChanged finds this object again.
                snd_mixer_elem_set_callback_private(e, this);
            }
    }
    ~AlsaMixer() override
    {
        // The mixer is owned from construction, so a rejected AlsaMixer also closes it when
        // alsaMixerOver drops it.
        if (mixer_)
            snd_mixer_close(mixer_);
    }
    // The monitor alone does not make the mixer usable.
    bool usable() const { return elements_[0] || elements_[1]; }

    std::vector<int> descriptors() override
    {
        const int count = snd_mixer_poll_descriptors_count(mixer_);
        if (count <= 0)
            return {};
        std::vector<pollfd> fds(static_cast<std::size_t>(count));
        // Fewer descriptors than counted may be filled; only those are returned.
        const int filled = snd_mixer_poll_descriptors(mixer_, fds.data(), unsigned(count));
        std::vector<int> out;
        for (int i = 0; i < filled; ++i)
            out.push_back(fds[std::size_t(i)].fd);
        return out;
    }
    void handleEvents() override { snd_mixer_handle_events(mixer_); }

    int faderSteps(MixerLine line) const override
    {
        long lo = 0, hi = 0;
        snd_mixer_elem_t* e = element(line);
        // The monitor is a switch only, whatever else its element has.
        if (!e || line == MixerLine::MicrophoneMonitor ||
            !(playback(line) ? snd_mixer_selem_has_playback_volume(e) : snd_mixer_selem_has_capture_volume(e)))
            return 0;
        if (playback(line))
            snd_mixer_selem_get_playback_volume_range(e, &lo, &hi);
        else
            snd_mixer_selem_get_capture_volume_range(e, &lo, &hi);
        // Example: lo 0 and hi 31 give 32 steps. The cap keeps FaderScale's range within 32767,
        // and an element with a single value has no fader.
        return hi > lo ? int(std::min<long>(hi - lo + 1, 32768)) : 0;
    }
    bool hasMute(MixerLine line) const override
    {
        snd_mixer_elem_t* e = element(line);
        return e && (playback(line) ? snd_mixer_selem_has_playback_switch(e) : snd_mixer_selem_has_capture_switch(e));
    }
    // An element has range + 1 steps where the dialog's values run 0..65535: a step reads as the
    // least value that maps back onto it, and a value is set to the nearest step, so that what
    // the dialog sets reads back as the same trackbar position.
    unsigned volume(MixerLine line) const override
    {
        long lo = 0, hi = 0, v = 0;
        snd_mixer_elem_t* e = element(line);
        if (!e || faderSteps(line) == 0)
            return 0;
        if (playback(line)) {
            snd_mixer_selem_get_playback_volume_range(e, &lo, &hi);
            snd_mixer_selem_get_playback_volume(e, SND_MIXER_SCHN_FRONT_LEFT, &v);
        } else {
            snd_mixer_selem_get_capture_volume_range(e, &lo, &hi);
            snd_mixer_selem_get_capture_volume(e, SND_MIXER_SCHN_FRONT_LEFT, &v);
        }
        // faderSteps being nonzero guarantees range > 0 here. Example: range 31 and step 16 give
        // (1048560 + 30) / 31, which is 33825. FaderScale then reads this back as position 15, the
        // position whose value 33824 setVolume rounds to step 16.
        const long long range = hi - lo, step = std::clamp<long long>(v - lo, 0, range);
        return unsigned((step * 65535 + range - 1) / range);
    }
    void setVolume(MixerLine line, unsigned value) override
    {
        long lo = 0, hi = 0;
        snd_mixer_elem_t* e = element(line);
        if (!e || faderSteps(line) == 0)
            return;
        // The lambda reads lo and hi by reference, so it must run after the range call below fills
        // them.
        const auto stepOf = [&] { return lo + long((std::min(value, 65535u) * (long long)(hi - lo) + 32767) / 65535); };
        if (playback(line)) {
            snd_mixer_selem_get_playback_volume_range(e, &lo, &hi);
            snd_mixer_selem_set_playback_volume_all(e, stepOf());
        } else {
            snd_mixer_selem_get_capture_volume_range(e, &lo, &hi);
            snd_mixer_selem_set_capture_volume_all(e, stepOf());
        }
    }
    // The switch of ALSA is "on" when sound passes; mute is its opposite.
    bool muted(MixerLine line) const override
    {
        int on = 1;
        snd_mixer_elem_t* e = element(line);
        // hasMute is false for a null element, so the element is known to exist past this check.
        if (!hasMute(line))
            return false;
        if (playback(line))
            snd_mixer_selem_get_playback_switch(e, SND_MIXER_SCHN_FRONT_LEFT, &on);
        else
            snd_mixer_selem_get_capture_switch(e, SND_MIXER_SCHN_FRONT_LEFT, &on);
        return on == 0;
    }
    void setMuted(MixerLine line, bool mute) override
    {
        snd_mixer_elem_t* e = element(line);
        if (!hasMute(line))
            return;
        if (playback(line))
            snd_mixer_selem_set_playback_switch_all(e, mute ? 0 : 1);
        else
            snd_mixer_selem_set_capture_switch_all(e, mute ? 0 : 1);
    }

private:
    // Only the microphone line is on the capture side; the monitor is a playback switch.
    static bool playback(MixerLine line) { return line != MixerLine::Microphone; }
    snd_mixer_elem_t* element(MixerLine line) const { return elements_[int(line)]; }

    // A notice of the mixer (from handleEvents): a changed value, or an element gone.
    static int elementChanged(snd_mixer_elem_t* e, unsigned int mask)
    {
        auto* self = static_cast<AlsaMixer*>(snd_mixer_elem_get_callback_private(e));
        // All lines are checked, because one element such as "Mic" can serve both the microphone
        // and the monitor.
        for (int line = 0; line < kMixerLines; ++line) {
            if (self->elements_[line] != e)
                continue;
            // Clearing the element makes faderSteps return 0 and hasMute return false for that
            // line from then on.
            if (mask == SND_CTL_EVENT_MASK_REMOVE)
                self->elements_[line] = nullptr;
            else if (mask & SND_CTL_EVENT_MASK_VALUE)
                self->notifyChanged(MixerLine(line));
        }
        return 0;
    }

    snd_mixer_elem_t* find(std::initializer_list<const char*> names, bool playbackSide, bool switchOnly) const
    {
        for (const char* name : names) {
            snd_mixer_selem_id_t* id = nullptr;
            snd_mixer_selem_id_alloca(&id);
            snd_mixer_selem_id_set_index(id, 0);
            snd_mixer_selem_id_set_name(id, name);
            snd_mixer_elem_t* e = snd_mixer_find_selem(mixer_, id);
            if (!e)
                continue;
            const bool volume = playbackSide ? snd_mixer_selem_has_playback_volume(e) : snd_mixer_selem_has_capture_volume(e);
            const bool sw = playbackSide ? snd_mixer_selem_has_playback_switch(e) : snd_mixer_selem_has_capture_switch(e);
            // The conditional binds last, so a switch-only search needs a switch, and any other
            // search needs a volume or a switch.
            if (switchOnly ? sw : volume || sw)
                return e;
        }
        return nullptr;
    }

    snd_mixer_t* mixer_ = nullptr;
    snd_mixer_elem_t* elements_[kMixerLines] = {nullptr, nullptr, nullptr};
};

} // namespace

std::unique_ptr<AudioMixer> alsaMixerOver(snd_mixer_t* mixer)
{
    if (!mixer)
        return nullptr;
    auto alsa = std::make_unique<AlsaMixer>(mixer);
    // Dropping the unusable object closes the mixer through its destructor.
    if (!alsa->usable())
        return nullptr;
    return alsa;
}

std::unique_ptr<AudioMixer> openAudioMixer(const std::string& backend, const std::string& alsaDevice)
{
    // The virtual back end needs no ALSA; any name other than these two yields null.
    if (backend == "virtual")
        return std::make_unique<FakeMixer>();
    if (backend != "alsa")
        return nullptr;
    snd_mixer_t* mixer = nullptr;
    if (snd_mixer_open(&mixer, 0) < 0)
        return nullptr;
    const std::string card = alsaDevice.empty() ? "default" : alsaDevice;
    if (snd_mixer_attach(mixer, card.c_str()) < 0 || snd_mixer_selem_register(mixer, nullptr, nullptr) < 0 ||
        snd_mixer_load(mixer) < 0) {
        // Until alsaMixerOver runs, nothing else owns the mixer, so each failing step closes it
        // here.
        snd_mixer_close(mixer);
        return nullptr;
    }
    return alsaMixerOver(mixer);
}

} // namespace kvo::voice
