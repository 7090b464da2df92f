#pragma once
// Public interface of kvoMidi, the MIDI player: a player window that plays the MIDI files of the
// program's MIDI folder and makes the same file start on every peer whose Auto Run is on.
// Called on the main program's user-interface thread.
#include "kvo/export.h"
#include "kvo/window_handle.h"

// 1 when the manager window was made under parent; 0 (after a message box) when the peer
// kernel is not the one this library was built for.
KVO_API int BvMidi_Startup(KvoHWnd parent);
KVO_API void BvMidi_SetUIParenthWnd(KvoHWnd uiParent);
// Unregisters the manager window from the peer kernel and destroys it; 1 when there was one.
KVO_API int BvMidi_Cleanup(void);
// Kept for the interface: leaves out untouched.
KVO_API void BvMidi_GetLastErrorMessage(char* out);
// Shows the "MIDI Player" window (made once); 1 when it is shown.
KVO_API int BvMidi_CreateMIDIControl(void);
