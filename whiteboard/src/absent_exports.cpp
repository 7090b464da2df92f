// Exports whose windows are not built in this library yet answer as an absent device would:
// nothing is shown, results are 0 and buffers are left untouched. Each definition is weak so
// that the working one, defined elsewhere in the library, takes its place.
#include "kvoWboard.h"

#define KVO_ABSENT __attribute__((weak))

KVO_API KVO_ABSENT int kvoClbrBoard_CreateClbrBoard(int, int, int) { return 0; }
KVO_API KVO_ABSENT void kvoClbrBoard_DeleteClbrBoard(void) {}
KVO_API KVO_ABSENT int kvoClbrBoard_NewUserConnected(void) { return 0; }
KVO_API KVO_ABSENT int kvoClbrBoard_RequestPageInfo(void) { return 0; }
KVO_API KVO_ABSENT void kvoClbrBoard_SetOwner(int) {}
KVO_API KVO_ABSENT void kvoClbrBoard_SetSelectiveSendInfo(int, int) {}
KVO_API KVO_ABSENT void kvoClbrBoard_SetTray(int) {}
