// FluidSynth as the MIDI output: a General MIDI synthesizer that plays through the sound server.
// The library (with the sound servers, codecs and audio drivers it brings) is loaded when the
// first synthesizer is made, not when a program that may play MIDI starts.
#include "kvo/midi_out.h"

#include <fluidsynth.h>

#include <dlfcn.h>
#include <sys/stat.h>

namespace kvo {

namespace {

// X-macro listing the FluidSynth functions this output uses; FluidApi gets one pointer per entry
// and fluidApi binds each by its own name, so one added here is both declared and looked up.
#define KVO_FLUID_FUNCTIONS(X)                                                                                         \
    X(new_fluid_settings) X(delete_fluid_settings) X(fluid_settings_setnum) X(fluid_settings_setstr)                  \
    X(new_fluid_synth) X(delete_fluid_synth) X(fluid_synth_sfload) X(new_fluid_audio_driver)                          \
    X(delete_fluid_audio_driver) X(fluid_set_log_function) X(fluid_synth_noteoff) X(fluid_synth_noteon)               \
    X(fluid_synth_key_pressure) X(fluid_synth_cc) X(fluid_synth_program_change) X(fluid_synth_channel_pressure)       \
    X(fluid_synth_pitch_bend) X(fluid_synth_sysex) X(fluid_synth_write_float)

// Each pointer is typed from the library's own declaration through decltype and stays null until
// bound.
struct FluidApi {
#define KVO_FLUID_POINTER(f) decltype(&::f) f = nullptr;
    KVO_FLUID_FUNCTIONS(KVO_FLUID_POINTER)
#undef KVO_FLUID_POINTER
};

// The library the code was built against, loaded once for the process; null (and why
// set) when it, or any function of it, is missing.
const FluidApi* fluidApi(std::string* why)
{
    // The lambda runs once per process as a static local's initializer; a failed load is kept as
    // null and never retried.
    static const FluidApi* api = []() -> const FluidApi* {
        // RTLD_NOW resolves all of the library's symbols at load, so a broken library fails here
        // rather than on a later call; RTLD_LOCAL keeps its symbols out of the global namespace.
        void* library = dlopen(KVO_FLUIDSYNTH_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return nullptr;
        // Static so the returned pointer stays valid after the lambda returns.
        static FluidApi bound;
#define KVO_FLUID_BIND(f)                                                                                              \
    bound.f = reinterpret_cast<decltype(&::f)>(dlsym(library, #f));                                                    \
    if (!bound.f)                                                                                                      \
        return nullptr;
        // Any single missing function makes the whole API null.
        KVO_FLUID_FUNCTIONS(KVO_FLUID_BIND)
#undef KVO_FLUID_BIND
        return &bound;
    }();
    // why is filled on every call that finds no API, not only on the first.
    if (!api && why)
        *why = "FluidSynth (" KVO_FLUIDSYNTH_SONAME ") cannot be loaded";
    return api;
}

} // namespace

// Holds the bound API and the three FluidSynth objects; a partly built Impl, dropped when create
// fails, frees only what was made.
struct FluidSynthMidiOut::Impl {
    const FluidApi* api = nullptr;
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    fluid_audio_driver_t* driver = nullptr;
    // Tears down in the reverse of the order create builds in.
    ~Impl()
    {
        // The driver pulls from the synthesizer: it goes first.
        if (driver)
            api->delete_fluid_audio_driver(driver);
        if (synth)
            api->delete_fluid_synth(synth);
        if (settings)
            api->delete_fluid_settings(settings);
    }
};

FluidSynthMidiOut::FluidSynthMidiOut(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FluidSynthMidiOut::~FluidSynthMidiOut() = default;

// Returns the first of three General MIDI sound font paths that exists, or an empty string, which
// create turns into an error.
std::string FluidSynthMidiOut::defaultSoundFont()
{
    for (const char* path : {"/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2",
                             "/usr/share/sounds/sf2/FluidR3_GM.sf2"}) {
        struct stat st;
        if (::stat(path, &st) == 0)
            return path;
    }
    return {};
}

namespace {
// FluidSynth reports through its own logger to stderr; the player says what failed itself.
void quietLog(int, const char*, void*) {}
} // namespace

// Builds settings, synthesizer, sound font and, when asked, an audio driver, in that order; each
// failure returns null with a reason. Without a driver the caller pulls samples through render.
std::unique_ptr<FluidSynthMidiOut> FluidSynthMidiOut::create(const std::string& soundFont, bool withAudioDriver,
                                                             std::string* error)
{
    auto fail = [&](const std::string& why) -> std::unique_ptr<FluidSynthMidiOut> {
        if (error)
            *error = why;
        return nullptr;
    };
    if (soundFont.empty())
        return fail("no General MIDI sound font is installed");
    std::string why;
    const FluidApi* api = fluidApi(&why);
    if (!api)
        return fail(why);
    // Every log level is silenced before any object is made, so failures during creation print
    // nothing either.
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
        api->fluid_set_log_function(level, quietLog, nullptr);
    auto impl = std::make_unique<Impl>();
    impl->api = api;
    impl->settings = api->new_fluid_settings();
    if (!impl->settings)
        return fail("FluidSynth settings cannot be made");
    // The rate the synthesizer renders at, both for the audio driver and for render.
    api->fluid_settings_setnum(impl->settings, "synth.sample-rate", 44100.0);
    impl->synth = api->new_fluid_synth(impl->settings);
    if (!impl->synth)
        return fail("FluidSynth cannot be started");
    // The 1 asks FluidSynth to reset the presets of all channels after loading the font.
    if (api->fluid_synth_sfload(impl->synth, soundFont.c_str(), 1) == FLUID_FAILED)
        return fail("the sound font " + soundFont + " cannot be loaded");
    if (withAudioDriver) {
        // Tries the sound servers in this order and keeps the first driver that starts; the
        // setting left on a name that failed no longer matters once one succeeds.
        for (const char* name : {"pulseaudio", "pipewire", "alsa"}) {
            api->fluid_settings_setstr(impl->settings, "audio.driver", name);
            impl->driver = api->new_fluid_audio_driver(impl->settings, impl->synth);
            if (impl->driver)
                break;
        }
        if (!impl->driver)
            return fail("no sound output is available to FluidSynth");
    }
    return std::unique_ptr<FluidSynthMidiOut>(new FluidSynthMidiOut(std::move(impl)));
}

void FluidSynthMidiOut::shortMessage(uint32_t message)
{
    // Same layout as the other outputs: status in the low byte, data bytes above it, masked to 7
    // bits; the low nibble of the status is the channel.
    const int status = message & 0xFF, channel = status & 0x0F;
    const int d1 = (message >> 8) & 0x7F, d2 = (message >> 16) & 0x7F;
    fluid_synth_t* s = impl_->synth;
    const FluidApi& api = *impl_->api;
    switch (status & 0xF0) {
    case 0x80: api.fluid_synth_noteoff(s, channel, d1); break;
    case 0x90: api.fluid_synth_noteon(s, channel, d1, d2); break;
    case 0xA0: api.fluid_synth_key_pressure(s, channel, d1, d2); break;
    case 0xB0: api.fluid_synth_cc(s, channel, d1, d2); break;
    case 0xC0: api.fluid_synth_program_change(s, channel, d1); break;
    case 0xD0: api.fluid_synth_channel_pressure(s, channel, d1); break;
    // Pitch bend joins two 7-bit bytes, low first: d1 0x00 and d2 0x40 give 0x2000, which is 8192,
    // the centre.
    case 0xE0: api.fluid_synth_pitch_bend(s, channel, d1 | (d2 << 7)); break;
    // System messages (0xF0 and up) have no short-message call here and are ignored.
    default: break;
    }
}

// Only system exclusive is passed on; anything shorter than two bytes or not starting with 0xF0 is
// dropped.
void FluidSynthMidiOut::longMessage(const uint8_t* data, std::size_t length)
{
    // FluidSynth takes the message without its F0 and F7.
    if (length < 2 || data[0] != 0xF0)
        return;
    // The closing F7 is optional: F0 7E 7F 09 01 F7 gives a 4-byte body, and the same bytes
    // without F7 also give 4.
    const std::size_t body = length - (data[length - 1] == 0xF7 ? 2 : 1);
    // No response buffer or handled flag is asked for, and the final 0 means the message is really
    // applied, not a dry run.
    impl_->api->fluid_synth_sysex(impl_->synth, reinterpret_cast<const char*>(data + 1), int(body), nullptr, nullptr, nullptr, 0);
}

// Fills frames stereo frames of interleaved floats, left at offset 0 and right at 1, each with
// stride 2. It only renders when there is no audio driver; with one, the driver pulls the samples
// itself and the buffer is left untouched.
void FluidSynthMidiOut::render(float* interleaved, int frames)
{
    if (!impl_->driver)
        impl_->api->fluid_synth_write_float(impl_->synth, frames, interleaved, 0, 2, interleaved, 1, 2);
}

} // namespace kvo
