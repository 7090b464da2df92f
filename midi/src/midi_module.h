#pragma once
// What the MIDI player keeps module-wide, and its ports to the world: the peer kernel (bound to
// its exports in the library, to fakes in tests), the MIDI output and clock the sequencer uses.
// Owner: the user-interface thread that called the start-up.
#include "kvo/midi_control_record.h"
#include "kvo/peer_records.h"
#include "kvo/window_handle.h"
#include "midi_file_list.h"
#include "kvo/sequencer/sequencer.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace kvo::midi {

class MidiKernelPort {
public:
    virtual ~MidiKernelPort() = default;
    virtual int maxRemoteClientCount() = 0;
    virtual void setManagerWindow(KvoHWnd window) = 0;
    virtual void send(const void* data, int length, const SelectiveSendInfo* targets) = 0;
    virtual int take(int slot, void* buffer, unsigned* length, int* privateFlag) = 0;
};

// The peer kernel's exports.
MidiKernelPort& peerKernelPort();

struct MidiModule {
    MidiKernelPort* kernel = nullptr;
    std::vector<MidiFileEntry> files;
    int autoRun = 1;
    SelectiveSendInfo sendInfo{}; // all zero: every record goes to everybody
    KvoHWnd uiParent = 0;
    KvoHWnd managerWindow = 0;
    // The output a song plays through, and the clock it is timed by; the setting's output
    // and the monotonic clock unless a test or driver chose others.
    SequencerDevices devices;
    // A MIDI output that cannot be opened is told once, until one opens again: every Play
    // (and every peer's play) would otherwise raise the same box.
    bool outputFailureTold = false;
    // Sees every record the manager takes from the kernel (drivers report it); may be empty.
    std::function<void(int slot, const uint8_t* data, unsigned length)> recordObserver;
};

SequencerDevices defaultSequencerDevices();

} // namespace kvo::midi
