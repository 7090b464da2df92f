#pragma once
// Notices the video library posts to the main program's UI parent window (wParam 0).
#include <stdint.h>

#ifdef __cplusplus
#define KVO_VIDEO_MESSAGE(name, value) inline constexpr uint32_t name = value;
#else
#define KVO_VIDEO_MESSAGE(name, value) enum { name = value };
#endif

KVO_VIDEO_MESSAGE(WM_HUB_VIDEO_PRIVATE_CHANGED, 0x9005) // lParam slot
KVO_VIDEO_MESSAGE(WM_HUB_VIDEO_SETTINGS_DONE, 0x9007)
KVO_VIDEO_MESSAGE(WM_HUB_REPLAY_ENDED, 0x900B)
KVO_VIDEO_MESSAGE(WM_HUB_RECORD_TIME_UP, 0x900D) // lParam slot

#undef KVO_VIDEO_MESSAGE
