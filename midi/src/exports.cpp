/*
 * Exported C entry points of the MIDI player. Each one forwards to the module-wide start-up,
 * clean-up, player display or UI parent setting.
 */
#include "kvoMidi.h"
#include "midi_library.h"

KVO_API int BvMidi_Startup(KvoHWnd parent)
{
    return kvo::midi::midiStartup(parent);
}

KVO_API void BvMidi_SetUIParenthWnd(KvoHWnd uiParent)
{
    kvo::midi::midiModule().uiParent = uiParent;
}

KVO_API int BvMidi_Cleanup(void)
{
    return kvo::midi::midiCleanup();
}

KVO_API void BvMidi_GetLastErrorMessage(char*) {}

KVO_API int BvMidi_CreateMIDIControl(void)
{
    return kvo::midi::midiShowPlayer();
}
