#pragma once
// Wave devices: the microphone and speaker streams that the voice library drives, behind one
// small interface with two back ends. The ALSA back end opens a PCM by name ("default" reaches
// PipeWire or PulseAudio through their ALSA plugins); the virtual back end reads the microphone
// from a WAV file and writes the speaker to a WAV file, paced like a device by a timer seam; a
// third system has no device at all. Which one a process uses is the "Wave Device" section of
// kavuno.ini, overridden by the environment (see waveSettings).
//
// Model: the caller lends buffers to an open port (addBuffer for capture, write for playback)
// and gets each one back through WaveNotify::waveDone on the port's own thread once it is
// filled or played, in the order lent. The notices of opening and closing come through the same
// interface. Threads: a WaveSystem may be used from any thread; a port's operations from any
// thread except close(), which must not be called from inside a notice. Notices never run
// after close() returned, and addBuffer may be called from inside waveDone.
#include "kvo/clock.h"
#include "kvo/export.h"
#include "kvo/wave_format.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace kvo {

// One buffer lent to a port (a WAVEHDR). The caller owns it and must not touch data while it is
// lent.
struct WaveBuffer {
    uint8_t* data = nullptr;
    uint32_t bufferLength = 0;  // capacity for capture; bytes to play for playback
    uint32_t bytesRecorded = 0; // set by a capture port before its notice
    uintptr_t user = 0;         // the caller's own
};

class KVO_EXPORT WaveNotify {
public:
    virtual ~WaveNotify();
    virtual void waveOpened() = 0;
    virtual void waveClosed() = 0;
    // A capture buffer was filled (bytesRecorded set) or a playback buffer was played.
    virtual void waveDone(WaveBuffer* buffer) = 0;
};

class KVO_EXPORT WaveInPort {
public:
    virtual ~WaveInPort();
    virtual int addBuffer(WaveBuffer* buffer) = 0;
    virtual int start() = 0;
    // Stops capturing; lent buffers stay lent.
    virtual int stop() = 0;
    // Stops, gives up the lent buffers without notices, sends the close notice; 0 or an error.
    virtual int close() = 0;
    // Bytes captured since the port opened.
    virtual uint32_t position() = 0;
};

class KVO_EXPORT WaveOutPort {
public:
    virtual ~WaveOutPort();
    virtual int write(WaveBuffer* buffer) = 0;
    virtual int close() = 0;
    // Bytes played since the port opened.
    virtual uint32_t position() = 0;
};

enum class WaveDirection { Capture, Playback };

class KVO_EXPORT WaveSystem {
public:
    virtual ~WaveSystem();
    // 0 when a stream of that direction would open in the format, else an error number.
    virtual int query(WaveDirection direction, const WaveFormat& format) = 0;
    // 0 and the port in out, or an error number and out empty. The open notice comes from the
    // port's thread, at once or a little later.
    virtual int openIn(const WaveFormat& format, WaveNotify& notify, std::unique_ptr<WaveInPort>& out) = 0;
    virtual int openOut(const WaveFormat& format, WaveNotify& notify, std::unique_ptr<WaveOutPort>& out) = 0;
    // A line of text for an error number returned by this system (with the device's own reason
    // where it has one).
    virtual std::string errorText(int error) = 0;
    // "alsa", "virtual" or "none".
    virtual const char* name() const = 0;
};

// The time base of the virtual devices. waitUntil blocks (lock held on entry and exit, released
// while waiting) until now() reaches tick or wake() says to stop looking; the system timer waits
// on cv, a test's timer may simply move its clock forward.
class KVO_EXPORT WaveTimer : public Clock {
public:
    virtual void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t tick,
                           const std::function<bool()>& wake) = 0;
};
KVO_EXPORT WaveTimer& systemWaveTimer();

struct VirtualWaveOptions {
    std::string microphoneFile; // WAV played as the microphone, looped; empty: silence
    std::string speakerFile;    // WAV file the speaker writes; empty: discarded
    // Formats the devices accept; empty: every plain PCM format.
    std::function<bool(WaveDirection, const WaveFormat&)> accepts;
    WaveTimer* timer = nullptr; // systemWaveTimer() when null
};

KVO_EXPORT std::unique_ptr<WaveSystem> makeVirtualWaveSystem(VirtualWaveOptions options);
// pcmName: an ALSA PCM name such as "default" or "null".
KVO_EXPORT std::unique_ptr<WaveSystem> makeAlsaWaveSystem(std::string pcmName);
// Every query and open fails: the machine has no device.
KVO_EXPORT std::unique_ptr<WaveSystem> makeNoWaveSystem();

// The choice of back end. Section "Wave Device" of the settings file: "Backend" (alsa, virtual or
// none; alsa when missing), "AlsaDevice" ("default"), "VirtualMicrophone" and "VirtualSpeaker"
// (WAV files). The environment overrides each of them: KAVUNO_WAVE_BACKEND,
// KAVUNO_WAVE_ALSA_DEVICE, KAVUNO_WAVE_MICROPHONE, KAVUNO_WAVE_SPEAKER.
struct WaveSettings {
    std::string backend = "alsa";
    std::string alsaDevice = "default";
    std::string microphoneFile;
    std::string speakerFile;
};
KVO_EXPORT WaveSettings waveSettings(const std::string& settingsFile);
// The system the settings choose; an unknown back end name gives no device.
KVO_EXPORT std::unique_ptr<WaveSystem> makeWaveSystem(const WaveSettings& settings);

// The text for an error number, shared by every back end.
KVO_EXPORT std::string waveErrorText(int error);

} // namespace kvo
