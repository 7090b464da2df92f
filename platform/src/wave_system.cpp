/*
 * Chooses and builds the wave-device back end: waveSettings reads the "Wave Device" section of a
 * settings file, where a non-empty environment variable overrides each key, and makeWaveSystem
 * turns the backend name into an ALSA, virtual or no-device system. The no-device system turns
 * down every query and open with MMSYSERR_NODRIVER. systemWaveTimer provides one shared clock for
 * pacing, and waveErrorText gives the text shown for each error code.
 */
#include "kvo/debug.h"
#include "kvo/ini.h"
#include "kvo/wave_device.h"

#include <chrono>
#include <cstdlib>

namespace kvo {

WaveNotify::~WaveNotify() = default;
WaveInPort::~WaveInPort() = default;
WaveOutPort::~WaveOutPort() = default;
WaveSystem::~WaveSystem() = default;

namespace {

class SystemWaveTimer final : public WaveTimer {
public:
    uint32_t now() const override { return tickCount(); }
    // Returns once wake() is true or the tick is reached. A wakeup that comes before the deadline,
    // whether spurious or from a notify while wake() is still false, recomputes the time left and
    // waits again.
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t tick,
                   const std::function<bool()>& wake) override
    {
        while (!wake()) {
            // The unsigned difference cast to signed survives tick wraparound: with tick 5 and now
            // 0xFFFFFFFE, tick - now is 7, so it waits 7 ms. A tick already passed gives a value
            // of zero or less.
            const int32_t left = int32_t(tick - tickCount());
            if (left <= 0)
                return;
            cv.wait_for(lock, std::chrono::milliseconds(left));
        }
    }
};

class NoWaveSystem final : public WaveSystem {
public:
    int query(WaveDirection, const WaveFormat&) override { return MMSYSERR_NODRIVER; }
    int openIn(const WaveFormat&, WaveNotify&, std::unique_ptr<WaveInPort>& out) override
    {
        // The out port is cleared even on failure, so a caller never keeps a port from an earlier
        // open.
        out.reset();
        return MMSYSERR_NODRIVER;
    }
    int openOut(const WaveFormat&, WaveNotify&, std::unique_ptr<WaveOutPort>& out) override
    {
        out.reset();
        return MMSYSERR_NODRIVER;
    }
    std::string errorText(int error) override
    {
        // Without a device, a format refusal is reported with the same text as a missing driver.
        if (error == WAVERR_BADFORMAT || error == MMSYSERR_NODRIVER)
            return waveErrorText(MMSYSERR_NODRIVER);
        return waveErrorText(error);
    }
    const char* name() const override { return "none"; }
};

std::string overridden(const char* variable, std::string value)
{
    // An unset or empty variable keeps the settings-file value, so an empty export cannot blank a
    // setting.
    if (const char* env = std::getenv(variable); env && *env)
        return env;
    return value;
}

} // namespace

WaveTimer& systemWaveTimer()
{
    // Function-local static: one timer for the whole process, built on first use.
    static SystemWaveTimer timer;
    return timer;
}

std::unique_ptr<WaveSystem> makeNoWaveSystem() { return std::make_unique<NoWaveSystem>(); }

std::string waveErrorText(int error)
{
    switch (error) {
    case MMSYSERR_NOERROR:
        return "The sound device is working.";
    case MMSYSERR_BADDEVICEID:
        return "The sound device is not present.";
    case MMSYSERR_ALLOCATED:
        return "The sound device is in use by another program.";
    case MMSYSERR_INVALHANDLE:
        return "The sound device is not open.";
    case MMSYSERR_NODRIVER:
        return "No sound device is installed.";
    case MMSYSERR_NOMEM:
        return "Not enough memory for the sound buffers.";
    case MMSYSERR_INVALPARAM:
        return "A sound device operation was given a wrong value.";
    case WAVERR_BADFORMAT:
        return "The sound device accepts none of the voice formats.";
    default:
        return "The sound device reported an error.";
    }
}

WaveSettings waveSettings(const std::string& settingsFile)
{
    constexpr std::string_view section = "Wave Device";
    WaveSettings s;
    // Precedence per key: environment, then the settings file, then the WaveSettings default.
    s.backend = overridden("KAVUNO_WAVE_BACKEND", getProfileString(section, "Backend", s.backend, settingsFile));
    s.alsaDevice = overridden("KAVUNO_WAVE_ALSA_DEVICE", getProfileString(section, "AlsaDevice", s.alsaDevice, settingsFile));
    s.microphoneFile = overridden("KAVUNO_WAVE_MICROPHONE", getProfileString(section, "VirtualMicrophone", "", settingsFile));
    s.speakerFile = overridden("KAVUNO_WAVE_SPEAKER", getProfileString(section, "VirtualSpeaker", "", settingsFile));
    return s;
}

std::unique_ptr<WaveSystem> makeWaveSystem(const WaveSettings& settings)
{
    if (settings.backend == "alsa")
        return makeAlsaWaveSystem(settings.alsaDevice);
    if (settings.backend == "virtual") {
        VirtualWaveOptions options;
        options.microphoneFile = settings.microphoneFile;
        options.speakerFile = settings.speakerFile;
        return makeVirtualWaveSystem(std::move(options));
    }
    // "none" falls back quietly. Any other unknown name is logged and also gets the no-device
    // system.
    if (settings.backend != "none")
        debugOutput("wave devices: unknown back end \"%s\"; no device", settings.backend.c_str());
    return makeNoWaveSystem();
}

} // namespace kvo
