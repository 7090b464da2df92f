#pragma once
// Notices the camera head library posts to the main program's UI parent window.
#include <stdint.h>

#ifdef __cplusplus
#define KVO_HEAD_MESSAGE(name, value) inline constexpr uint32_t name = value;
#else
#define KVO_HEAD_MESSAGE(name, value) enum { name = value };
#endif

// wParam 0 the own head, 1..9 the head of slot wParam - 1; lParam 1 moving, 2 stopped.
KVO_HEAD_MESSAGE(WM_HUB_HEAD_MOVING, 0x91FB)

#undef KVO_HEAD_MESSAGE
