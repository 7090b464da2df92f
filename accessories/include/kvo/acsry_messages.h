#pragma once
// Notices the accessories post to the main program's window set with BvAcsry_SetUIParenthWnd
// (wParam 0).
#include <stdint.h>

#ifdef __cplusplus
#define KVO_ACSRY_MESSAGE(name, value) inline constexpr uint32_t name = value;
#else
#define KVO_ACSRY_MESSAGE(name, value) enum { name = value };
#endif

KVO_ACSRY_MESSAGE(WM_HUB_FILE_TRANSFER_BUSY, 0x82BE) // lParam 1 busy, 0 idle
KVO_ACSRY_MESSAGE(WM_HUB_FIRST_MESSAGE_QUEUED, 0x82C0)
KVO_ACSRY_MESSAGE(WM_HUB_MESSAGE_WINDOW_OPENED, 0x82C1)

#undef KVO_ACSRY_MESSAGE
