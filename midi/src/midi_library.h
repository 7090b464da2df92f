#pragma once
// The library's start-up and clean-up behind its exports: one module-wide state and manager
// window. Owner: the user-interface thread.
#include "midi_module.h"

namespace kvo::midi {

class CMidiMngrWnd;

// The module-wide state. Its kernel port, devices and record observer may be set before the
// start-up (tests and drivers); the start-up fills in what is not set.
MidiModule& midiModule();
CMidiMngrWnd* midiManager();

int midiStartup(KvoHWnd parent);
int midiCleanup();
int midiShowPlayer();

} // namespace kvo::midi
