#pragma once
// MIDI output: a synthesizer or port that takes MIDI messages as they are due. Three back ends,
// chosen by a setting text (midiOutSetting: "Output" in the section "MIDI Device" of kavuno.ini,
// overridden by $KAVUNO_MIDI_OUT):
//   "fluidsynth[:SOUNDFONT]"  FluidSynth with a General MIDI sound font, through the sound server
//   "alsa[:CLIENT:PORT]"      an ALSA sequencer port of ours, connected to CLIENT:PORT when given
//   "record[:FILE]"           keeps every message with the time it was sent (for tests and
//                             machines without sound); with FILE also appends one line per message
// An output is used by one thread at a time (the MIDI player's thread).
#include "kvo/export.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kvo {

class KVO_EXPORT MidiOut {
public:
    virtual ~MidiOut();
    // A channel message: status | data1 << 8 | data2 << 16 (data bytes the status does not use are ignored).
    virtual void shortMessage(uint32_t message) = 0;
    // A whole system exclusive message, F0 ... F7.
    virtual void longMessage(const uint8_t* data, std::size_t length) = 0;
};

// The number of data bytes a channel status byte takes (0 for bytes that are not channel statuses).
KVO_EXPORT int midiDataBytes(uint8_t status);

// One message as a recording output keeps it.
struct MidiOutEvent {
    int64_t timeUs = 0;
    std::vector<uint8_t> bytes;
};

// Keeps what it is sent, stamped by the clock it is given (microseconds). Any thread may read.
class KVO_EXPORT RecordingMidiOut : public MidiOut {
public:
    using NowUs = std::function<int64_t()>;
    // now: the time stamp of each message; the monotonic clock when empty. logPath: when not
    // empty, each message is also appended to that file as "<timeUs> <hex bytes>".
    explicit RecordingMidiOut(NowUs now = {}, std::string logPath = {});
    void shortMessage(uint32_t message) override;
    void longMessage(const uint8_t* data, std::size_t length) override;
    std::vector<MidiOutEvent> events() const;
    void clear();

private:
    void keep(std::vector<uint8_t> bytes);
    NowUs now_;
    std::string logPath_;
    mutable std::mutex lock_;
    std::vector<MidiOutEvent> events_;
};

// FluidSynth with a sound font. Without an audio driver it renders only when asked (tests).
class KVO_EXPORT FluidSynthMidiOut : public MidiOut {
public:
    ~FluidSynthMidiOut() override;
    // The sound font of Debian's General MIDI package; empty when none is installed.
    static std::string defaultSoundFont();
    // Null (and error set) when the synthesizer, the sound font or the audio driver fails.
    static std::unique_ptr<FluidSynthMidiOut> create(const std::string& soundFont, bool withAudioDriver,
                                                     std::string* error);
    void shortMessage(uint32_t message) override;
    void longMessage(const uint8_t* data, std::size_t length) override;
    // Only without an audio driver: the next frames of 44.1 kHz stereo, interleaved.
    void render(float* interleaved, int frames);

private:
    struct Impl;
    explicit FluidSynthMidiOut(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The setting in force: $KAVUNO_MIDI_OUT when set, else the settings file's, else "fluidsynth".
KVO_EXPORT std::string midiOutSetting(const std::string& settingsFile);
// Opens the back end a setting names; null (and error set) when it cannot be opened.
KVO_EXPORT std::unique_ptr<MidiOut> openMidiOut(const std::string& setting, std::string* error);

} // namespace kvo
