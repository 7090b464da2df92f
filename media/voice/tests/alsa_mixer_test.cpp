// The ALSA simple-mixer bindings of the settings dialog's mixer panel, against simple elements
// made in the test and served through ALSA's own simple-mixer calls (no sound card needed).
#include "audio_mixer.h"
#include "audio_setting_dlg.h"
#include "voice_module.h"

#include <QCheckBox>
#include <QSlider>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <alsa/asoundlib.h>
// ALSA's header for simple-mixer modules is C only: it names parameters "class". It includes
// nothing, so the word is renamed for it alone.
#define class mixer_class
#include <alsa/mixer_abst.h>
#undef class

namespace kvo::voice {
namespace {

// One simple element: a volume of min..max and a switch (1: sound passes), on one side.
struct FakeElement {
    sm_selem_t selem{}; // first: ALSA reads an element's private data as this
    bool playback = true;
    long min = 0, max = 0, value = 0;
    int on = 1;
    snd_mixer_elem_t* elem = nullptr;
    // Another program changed the element: ALSA tells the mixer's user.
    void changeFromOutside() { snd_mixer_elem_value(elem); }
};

FakeElement& fake(snd_mixer_elem_t* e) { return *static_cast<FakeElement*>(snd_mixer_elem_get_private(e)); }

int fakeIs(snd_mixer_elem_t*, int, int cmd, int val)
{
    switch (cmd) {
    case SM_OPS_IS_ACTIVE: return 1;
    case SM_OPS_IS_MONO: return 1;
    case SM_OPS_IS_CHANNEL: return val == 0;
    default: return 0;
    }
}
int fakeGetRange(snd_mixer_elem_t* e, int, long* min, long* max)
{
    *min = fake(e).min;
    *max = fake(e).max;
    return 0;
}
int fakeSetRange(snd_mixer_elem_t*, int, long, long) { return -EINVAL; }
int fakeNoDb(snd_mixer_elem_t*, int, long*, long*) { return -ENXIO; }
int fakeGetVolume(snd_mixer_elem_t* e, int, snd_mixer_selem_channel_id_t, long* value)
{
    *value = fake(e).value;
    return 0;
}
int fakeSetVolume(snd_mixer_elem_t* e, int, snd_mixer_selem_channel_id_t, long value)
{
    fake(e).value = std::clamp(value, fake(e).min, fake(e).max);
    return 0;
}
int fakeGetSwitch(snd_mixer_elem_t* e, int, snd_mixer_selem_channel_id_t, int* value)
{
    *value = fake(e).on;
    return 0;
}
int fakeSetSwitch(snd_mixer_elem_t* e, int, snd_mixer_selem_channel_id_t, int value)
{
    fake(e).on = value ? 1 : 0;
    return 0;
}

sm_elem_ops fakeOps()
{
    sm_elem_ops ops{};
    ops.is = fakeIs;
    ops.get_range = fakeGetRange;
    ops.set_range = fakeSetRange;
    ops.get_dB_range = fakeNoDb;
    ops.get_volume = fakeGetVolume;
    ops.set_volume = fakeSetVolume;
    ops.get_switch = fakeGetSwitch;
    ops.set_switch = fakeSetSwitch;
    return ops;
}
sm_elem_ops kOps = fakeOps();

int fakeEvent(snd_mixer_class_t*, unsigned int, snd_hctl_elem_t*, snd_mixer_elem_t*) { return 0; }

void freeElement(snd_mixer_elem_t* e)
{
    FakeElement* f = &fake(e);
    snd_mixer_selem_id_free(f->selem.id);
    delete f;
}

// A mixer holding the elements the test describes; the test keeps pointers to their values.
class FakeAlsaMixer {
public:
    FakeAlsaMixer()
    {
        EXPECT_EQ(snd_mixer_open(&mixer_, 0), 0);
        snd_mixer_class_malloc(&class_);
        snd_mixer_class_set_event(class_, fakeEvent);
        snd_mixer_class_set_compare(class_, snd_mixer_selem_compare);
        EXPECT_EQ(snd_mixer_class_register(class_, mixer_), 0);
    }
    ~FakeAlsaMixer()
    {
        if (mixer_)
            snd_mixer_close(mixer_);
    }

    // switchToo: the element has a switch beside its volume (steps 0: no volume).
    FakeElement* add(const char* name, bool playback, long steps, bool switchToo)
    {
        auto* f = new FakeElement;
        f->playback = playback;
        f->max = steps - 1;
        f->value = f->max;
        snd_mixer_selem_id_malloc(&f->selem.id);
        snd_mixer_selem_id_set_name(f->selem.id, name);
        snd_mixer_selem_id_set_index(f->selem.id, 0);
        f->selem.ops = &kOps;
        if (steps > 0)
            f->selem.caps |= playback ? SM_CAP_PVOLUME : SM_CAP_CVOLUME;
        if (switchToo)
            f->selem.caps |= playback ? SM_CAP_PSWITCH : SM_CAP_CSWITCH;
        snd_mixer_elem_t* e = nullptr;
        EXPECT_EQ(snd_mixer_elem_new(&e, SND_MIXER_ELEM_SIMPLE, ++weight_, f, freeElement), 0);
        EXPECT_EQ(snd_mixer_elem_add(e, class_), 0);
        f->elem = e;
        return f;
    }
    // Handed to the mixer under test, which closes it.
    snd_mixer_t* release() { return std::exchange(mixer_, nullptr); }

private:
    snd_mixer_t* mixer_ = nullptr;
    snd_mixer_class_t* class_ = nullptr;
    int weight_ = 0;
};

TEST(AlsaMixer, FindsTheElementsAndMapsTheirStepsBothWays)
{
    FakeAlsaMixer fake;
    fake.add("Headphone", true, 101, true); // not one the dialog uses
    FakeElement* pcm = fake.add("PCM", true, 65, true);
    FakeElement* mic = fake.add("Mic", false, 32, false);
    auto mixer = alsaMixerOver(fake.release());
    ASSERT_NE(mixer, nullptr);
    EXPECT_EQ(mixer->faderSteps(MixerLine::WaveOut), 65);
    EXPECT_EQ(mixer->faderSteps(MixerLine::Microphone), 32);
    EXPECT_TRUE(mixer->hasMute(MixerLine::WaveOut));
    EXPECT_FALSE(mixer->hasMute(MixerLine::Microphone));

    // Every step reads as a value that is set back onto the same step.
    for (long step = 0; step <= pcm->max; ++step) {
        pcm->value = step;
        const unsigned v = mixer->volume(MixerLine::WaveOut);
        pcm->value = -1;
        mixer->setVolume(MixerLine::WaveOut, v);
        ASSERT_EQ(pcm->value, step) << "value " << v;
    }
    mixer->setVolume(MixerLine::Microphone, 65535);
    EXPECT_EQ(mic->value, 31);
    mixer->setVolume(MixerLine::Microphone, 0);
    EXPECT_EQ(mic->value, 0);

    // ALSA's switch lets sound through when on: mute is its opposite.
    mixer->setMuted(MixerLine::WaveOut, true);
    EXPECT_EQ(pcm->on, 0);
    EXPECT_TRUE(mixer->muted(MixerLine::WaveOut));
    mixer->setMuted(MixerLine::Microphone, true); // no switch: nothing happens
    EXPECT_FALSE(mixer->muted(MixerLine::Microphone));
}

TEST(AlsaMixer, AMixerWithoutTheElementsIsNotUsed)
{
    FakeAlsaMixer fake;
    fake.add("Headphone", true, 101, true);
    fake.add("Master", false, 10, true); // a capture-only "Master" is not the speaker
    EXPECT_EQ(alsaMixerOver(fake.release()), nullptr);
    EXPECT_EQ(alsaMixerOver(nullptr), nullptr);
}

TEST(AlsaMixer, TheDialogsControlsMoveTheElements)
{
    FakeAlsaMixer fake;
    FakeElement* master = fake.add("Master", true, 65, true);
    FakeElement* capture = fake.add("Capture", false, 32, true);
    FakeElement* monitor = fake.add("Mic", true, 0, true);
    master->on = 0; // muted before the dialog opens
    VoiceModule module;
    std::vector<std::pair<uint32_t, intptr_t>> posted;
    module.hub = 1;
    module.kernel.post = [&](KvoHWnd, uint32_t message, uintptr_t, intptr_t lParam) {
        posted.emplace_back(message, lParam);
        return true;
    };
    module.kernel.send = [&](KvoHWnd, uint32_t message, uintptr_t, intptr_t lParam) {
        posted.emplace_back(message, lParam);
        return intptr_t(0);
    };
    module.waveOutVolume = 0.25;
    module.micVolume = 0.5;
    CMixerDlg panel(module, alsaMixerOver(fake.release()), nullptr);
    ASSERT_TRUE(panel.initialised());

    // Opening reads the mixer (the hub hears of the mute), then sets the defaults (the
    // microphone is not heard through the speakers, both lines sound) and the stored volumes.
    const std::vector<std::pair<uint32_t, intptr_t>> mutes = {{WM_HUB_AUDIO_MUTE_CHANGED, 1}, {WM_HUB_AUDIO_MUTE_CHANGED, 0}};
    EXPECT_EQ(std::vector(posted.begin(), posted.begin() + std::min<std::ptrdiff_t>(2, std::ssize(posted))), mutes)
        << "the hub is left knowing the speaker sounds";
    EXPECT_EQ(monitor->on, 0);
    EXPECT_TRUE(panel.select->isChecked());
    EXPECT_EQ(master->on, 1);
    EXPECT_EQ(capture->on, 1);
    EXPECT_FALSE(panel.waveMute->isChecked());
    EXPECT_EQ(panel.waveFader->value(), 16);
    EXPECT_EQ(master->value, 48) << "a quarter down from the top of 64";
    EXPECT_EQ(panel.micFader->value(), 15);
    EXPECT_EQ(capture->value, 16);

    // The trackbar's scrolls, each with the element following.
    struct Case {
        QAbstractSlider::SliderAction action;
        int position;
    };
    const Case cases[] = {
        {QAbstractSlider::SliderSingleStepAdd, 17}, {QAbstractSlider::SliderSingleStepSub, 16},
        {QAbstractSlider::SliderPageStepAdd, 22},   {QAbstractSlider::SliderPageStepSub, 15},
        {QAbstractSlider::SliderToMaximum, 64},     {QAbstractSlider::SliderToMinimum, 0},
    };
    for (const Case& c : cases) {
        posted.clear();
        panel.waveFader->triggerAction(c.action);
        EXPECT_EQ(panel.waveFader->value(), c.position) << c.action;
        EXPECT_EQ(master->value, 64 - c.position) << c.action;
        EXPECT_DOUBLE_EQ(module.waveOutVolume, std::max(c.position / 64.0, 0.00001));
        EXPECT_EQ(posted, (std::vector<std::pair<uint32_t, intptr_t>>{{WM_HUB_AUDIO_VOLUME_CHANGED, 2}}));
    }
    // A drag of the microphone's thumb.
    panel.micFader->setSliderDown(true);
    panel.micFader->setSliderPosition(31);
    panel.micFader->setSliderDown(false);
    EXPECT_EQ(capture->value, 0);
    EXPECT_DOUBLE_EQ(module.micVolume, 1.0);

    // The mute boxes and the hub's wave-out switch.
    posted.clear();
    panel.waveMute->click();
    EXPECT_EQ(master->on, 0);
    EXPECT_EQ(posted, (std::vector<std::pair<uint32_t, intptr_t>>{{WM_HUB_AUDIO_MUTE_CHANGED, 1}}));
    panel.micMute->click();
    EXPECT_EQ(capture->on, 0);
    panel.SetWaveOutSwitch(false);
    EXPECT_EQ(master->on, 1);
    EXPECT_FALSE(panel.waveMute->isChecked());

    // Another program moves the speaker's volume and mutes it: the panel follows, the hub hears.
    posted.clear();
    master->value = 32;
    master->changeFromOutside();
    EXPECT_EQ(panel.waveFader->value(), 32);
    EXPECT_DOUBLE_EQ(module.waveOutVolume, 0.5);
    master->on = 0;
    master->changeFromOutside();
    EXPECT_TRUE(panel.waveMute->isChecked());
    EXPECT_EQ(posted, (std::vector<std::pair<uint32_t, intptr_t>>{{WM_HUB_AUDIO_VOLUME_CHANGED, 2},
                                                                   {WM_HUB_AUDIO_MUTE_CHANGED, 1}}));
    master->on = 1;
    master->changeFromOutside();

    // The hub's volumes (0.2 on 65 steps reads back as 12/64).
    panel.ApplyVolumes(0.2, 0.0);
    EXPECT_EQ(master->value, 52);
    EXPECT_DOUBLE_EQ(module.waveOutVolume, 12.0 / 64);
    EXPECT_EQ(capture->value, 31);
    EXPECT_DOUBLE_EQ(module.micVolume, 0.1) << "a fraction of 0 is kept as 0.1";
}

} // namespace
} // namespace kvo::voice
