/*
 * Binds the module's ports to the outside world. The kernel port forwards each call straight to
 * the peer kernel's exported function. The default devices open the MIDI output named in the
 * program's configuration and time songs by the steady stream clock. Both port and clock are
 * function-level statics shared by every caller.
 */
#include "midi_module.h"

#include "kvo/sequencer/stream_clock.h"

#include "kvo/program_path.h"
#include "kvoCKernel.h"

namespace kvo::midi {
namespace {
class PeerKernelExports : public MidiKernelPort {
public:
    int maxRemoteClientCount() override { return BvCKernel_GetMaxRemoteClientCount(); }
    void setManagerWindow(KvoHWnd window) override { BvCKernel_SetMidiMngrhWnd(window); }
    void send(const void* data, int length, const SelectiveSendInfo* targets) override
    {
        BvCKernel_PutCapMIDIData(data, length, targets);
    }
    int take(int slot, void* buffer, unsigned* length, int* privateFlag) override
    {
        return BvCKernel_GetRcvMIDIData(slot, buffer, length, privateFlag);
    }
};
} // namespace

MidiKernelPort& peerKernelPort()
{
    static PeerKernelExports port;
    return port;
}

SequencerDevices defaultSequencerDevices()
{
    SequencerDevices devices;
    devices.openOut = [](std::string* error) {
        // The setting is read from kavuno.ini each time an output is opened, not once at start-up,
        // so an edited setting is used by the next song.
        return openMidiOut(midiOutSetting(GetProgramPath(FOLDER_CONFIG) + "kavuno.ini"), error);
    };
    devices.clock = &steadyStreamClock();
    return devices;
}

} // namespace kvo::midi
