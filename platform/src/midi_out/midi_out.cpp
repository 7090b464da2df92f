// The MIDI output setting and the choice of back end.
#include "kvo/midi_out.h"

#include "kvo/ini.h"

#include <cstdlib>
#include <memory>

namespace kvo {

// Defined with the ALSA output; declared here for openMidiOut below.
std::unique_ptr<MidiOut> openAlsaMidiOut(const std::string& destination, std::string* error);

MidiOut::~MidiOut() = default;

// How many data bytes follow a status: two for note off and on, key pressure, control change and
// pitch bend, one for program change and channel pressure, and zero for 0xF0 and above.
int midiDataBytes(uint8_t status)
{
    switch (status & 0xF0) {
    case 0x80: case 0x90: case 0xA0: case 0xB0: case 0xE0: return 2;
    case 0xC0: case 0xD0: return 1;
    default: return 0;
    }
}

// The environment variable wins when it is set and non-empty; otherwise the settings file is read,
// with fluidsynth as the default.
std::string midiOutSetting(const std::string& settingsFile)
{
    if (const char* value = std::getenv("KAVUNO_MIDI_OUT"); value && *value)
        return value;
    return getProfileString("MIDI Device", "Output", "fluidsynth", settingsFile);
}

// Splits the setting at its first colon into kind and argument: "alsa:128:0" gives kind alsa and
// destination "128:0". A bare "fluidsynth" uses the default sound font, and the record kind takes
// its argument as the log path and cannot fail.
std::unique_ptr<MidiOut> openMidiOut(const std::string& setting, std::string* error)
{
    const std::size_t colon = setting.find(':');
    const std::string kind = setting.substr(0, colon);
    const std::string rest = colon == std::string::npos ? std::string() : setting.substr(colon + 1);
    if (kind == "record")
        return std::make_unique<RecordingMidiOut>(RecordingMidiOut::NowUs{}, rest);
    if (kind == "alsa")
        return openAlsaMidiOut(rest, error);
    if (kind == "fluidsynth")
        return FluidSynthMidiOut::create(rest.empty() ? FluidSynthMidiOut::defaultSoundFont() : rest, true, error);
    if (error)
        *error = "unknown MIDI output \"" + kind + "\"";
    return nullptr;
}

} // namespace kvo
