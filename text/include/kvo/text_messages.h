#pragma once
// Notices the text chat posts to the main program's UI parent window.
#include <stdint.h>

#ifdef __cplusplus
#define KVO_TEXT_MESSAGE(name, value) inline constexpr uint32_t name = value;
#else
#define KVO_TEXT_MESSAGE(name, value) enum { name = value };
#endif

KVO_TEXT_MESSAGE(WM_HUB_TEXT_PRIVATE_CHANGED, 0x90CD) // lParam slot
KVO_TEXT_MESSAGE(WM_HUB_PLAY_TEXT_SOUND, 0x90CE)      // the name is read with kvoText_GetSoundPlayName
KVO_TEXT_MESSAGE(WM_HUB_TEXT_HIDDEN, 0x90CF)
KVO_TEXT_MESSAGE(WM_HUB_LEAVE_ROOM, 0x90D0)
KVO_TEXT_MESSAGE(WM_HUB_OPEN_LINK, 0x90D7) // the link is read with kvoText_GetURL
KVO_TEXT_MESSAGE(WM_HUB_TALK_STATE, 0x90D8) // wParam 1 talking, lParam 1 always mode

#undef KVO_TEXT_MESSAGE
