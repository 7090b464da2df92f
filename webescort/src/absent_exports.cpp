// Exports whose windows are not built in this library yet answer as an absent device would:
// nothing is shown, results are 0 and buffers are left untouched. Each definition is weak so
// that the working one, defined elsewhere in the library, takes its place.
#include "kvoWescort.h"

#define KVO_ABSENT __attribute__((weak))

KVO_API KVO_ABSENT int kvoWescort_CreateWebescort(void) { return 0; }
KVO_API KVO_ABSENT int kvoWescort_DeleteWebescort(void) { return 0; }
KVO_API KVO_ABSENT void kvoWescort_SetCtrlMngr(int) {}
KVO_API KVO_ABSENT void kvoWescort_SetSelectiveSendInfo(int, int) {}
KVO_API KVO_ABSENT void kvoWescort_SetTray(int) {}
