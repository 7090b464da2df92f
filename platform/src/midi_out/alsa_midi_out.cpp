// An ALSA sequencer port as the MIDI output, for a hardware or software synthesizer the user
// already has: connected to CLIENT:PORT when given, otherwise left for the user to connect.
#include "kvo/midi_out.h"

#include <alsa/asoundlib.h>

namespace kvo {
namespace {

// Owns one sequencer handle, one output port and one encoder from raw MIDI bytes to sequencer
// events; open must succeed before any message is sent, since send uses all three.
class AlsaMidiOut : public MidiOut {
public:
    // Frees only what open got far enough to make; after a failed open the rest stays null.
    ~AlsaMidiOut() override
    {
        if (encoder_)
            snd_midi_event_free(encoder_);
        if (seq_)
            snd_seq_close(seq_);
    }

    // Opens the sequencer for output, makes a port that others may read from and subscribe to,
    // connects it when a destination is given, then makes the encoder. On failure error gets the
    // reason and false is returned; whatever was made is left for the destructor.
    bool open(const std::string& destination, std::string* error)
    {
        auto fail = [&](const std::string& why) {
            if (error)
                *error = why;
            return false;
        };
        if (snd_seq_open(&seq_, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0) {
            // Cleared so the destructor does not close a handle that was never opened.
            seq_ = nullptr;
            return fail("the ALSA sequencer cannot be opened");
        }
        snd_seq_set_client_name(seq_, "kavuno");
        port_ = snd_seq_create_simple_port(seq_, "kavuno MIDI player", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                           SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        if (port_ < 0)
            return fail("no ALSA sequencer port can be made");
        // An empty destination leaves the port unconnected for the user to wire up; otherwise it
        // is parsed as an ALSA address such as "128:0" and connected to.
        if (!destination.empty()) {
            snd_seq_addr_t addr;
            if (snd_seq_parse_address(seq_, &addr, destination.c_str()) < 0 ||
                snd_seq_connect_to(seq_, port_, addr.client, addr.port) < 0)
                return fail("the ALSA sequencer port " + destination + " cannot be reached");
        }
        if (snd_midi_event_new(4096, &encoder_) < 0)
            return fail("no ALSA MIDI encoder");
        return true;
    }

    // The status is in the low byte and the data bytes above it: 0x7F3C90 is note-on, channel 0,
    // key 0x3C, velocity 0x7F. Only 1 + midiDataBytes(status) bytes are sent, so a 0xC0 program
    // change sends two.
    void shortMessage(uint32_t message) override
    {
        uint8_t bytes[3] = {uint8_t(message), uint8_t(message >> 8), uint8_t(message >> 16)};
        send(bytes, std::size_t(1 + midiDataBytes(bytes[0])));
    }

    void longMessage(const uint8_t* data, std::size_t length) override { send(data, length); }

private:
    void send(const uint8_t* data, std::size_t length)
    {
        // Reset first so bytes left over from an earlier incomplete message are not joined to this
        // one.
        snd_midi_event_reset_encode(encoder_);
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        // Nothing is sent when the bytes do not form a complete event, such as a status without
        // its data bytes.
        if (snd_midi_event_encode(encoder_, data, long(length), &ev) <= 0 || ev.type == SND_SEQ_EVENT_NONE)
            return;
        // Sent from our port to every subscriber, directly rather than through a queue, so it
        // plays at once.
        snd_seq_ev_set_source(&ev, port_);
        snd_seq_ev_set_subs(&ev);
        snd_seq_ev_set_direct(&ev);
        snd_seq_event_output_direct(seq_, &ev);
    }

    snd_seq_t* seq_ = nullptr;
    snd_midi_event_t* encoder_ = nullptr;
    int port_ = -1;
};

} // namespace

// Null when open failed, with error already set by open.
std::unique_ptr<MidiOut> openAlsaMidiOut(const std::string& destination, std::string* error)
{
    auto out = std::make_unique<AlsaMidiOut>();
    if (!out->open(destination, error))
        return nullptr;
    return out;
}

} // namespace kvo
