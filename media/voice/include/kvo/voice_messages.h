#pragma once
// Notices the voice library posts (or sends) to the main program's UI parent window.
#include <stdint.h>

#ifdef __cplusplus
#define KVO_VOICE_MESSAGE(name, value) inline constexpr uint32_t name = value;
#else
#define KVO_VOICE_MESSAGE(name, value) enum { name = value };
#endif

KVO_VOICE_MESSAGE(WM_HUB_AUDIO_PRIVATE_CHANGED, 0x8FA1)
KVO_VOICE_MESSAGE(WM_HUB_AUDIO_DEVICES_OPENED, 0x8FA2)
KVO_VOICE_MESSAGE(WM_HUB_AUDIO_DEVICES_FAILED, 0x8FA3)
KVO_VOICE_MESSAGE(WM_HUB_AUDIO_FILE_PLAYED, 0x8FA4)
KVO_VOICE_MESSAGE(WM_HUB_AUDIO_STATE, 0x8FA5)      // lParam 1 the devices are open, 0 not
KVO_VOICE_MESSAGE(WM_HUB_AUDIO_FIRST_DATA, 0x8FA6) // lParam slot
KVO_VOICE_MESSAGE(WM_HUB_AUDIO_THRESHOLD_DONE, 0x8FA7)
KVO_VOICE_MESSAGE(WM_HUB_AUDIO_VOLUME_CHANGED, 0x8FA8)
// Sent, not posted: the library waits for the answer. lParam 1 muted.
KVO_VOICE_MESSAGE(WM_HUB_AUDIO_MUTE_CHANGED, 0x8FA9)
KVO_VOICE_MESSAGE(WM_HUB_AUDIO_HELP, 0x8FAB)

#undef KVO_VOICE_MESSAGE
