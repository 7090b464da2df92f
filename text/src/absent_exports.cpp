// Exports whose windows are not built in this library yet answer as an absent device would:
// nothing is shown, results are 0 and buffers are left untouched. Each definition is weak so
// that the working one, defined elsewhere in the library, takes its place.
#include "kvoText.h"

#define KVO_ABSENT __attribute__((weak))

KVO_API KVO_ABSENT int kvoText_CreateText(void) { return 0; }
KVO_API KVO_ABSENT int kvoText_DeleteText(void) { return 0; }
KVO_API KVO_ABSENT void kvoText_ClearText(void) {}
KVO_API KVO_ABSENT void kvoText_SetAudioSendType(int) {}
KVO_API KVO_ABSENT void kvoText_ShowTextWindow(int) {}
KVO_API KVO_ABSENT void kvoText_SetRoomInfo(const void*) {}
KVO_API KVO_ABSENT int kvoText_GetURL(char*) { return 0; }
KVO_API KVO_ABSENT void kvoText_ShowCurPosition(const char*) {}
KVO_API KVO_ABSENT int kvoText_IsExistTextBox(void) { return 0; }
KVO_API KVO_ABSENT int kvoText_IsVisibleTextBox(void) { return 0; }
KVO_API KVO_ABSENT void kvoText_EnableAllWindow(int) {}
