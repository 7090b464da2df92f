// Exports whose windows are not built in this library yet answer as an absent device would:
// nothing is shown, results are 0 and buffers are left untouched. Each definition is weak so
// that the working one, defined elsewhere in the library, takes its place.
#include "kvoAcsry.h"

#define KVO_ABSENT __attribute__((weak))

KVO_API KVO_ABSENT int BvAcsry_ShowMailManager(void) { return 0; }
KVO_API KVO_ABSENT void BvAcsry_ShowMailSendDlg(const char*) {}
KVO_API KVO_ABSENT int BvAcsry_ShowMessageSendDlg(const char*) { return 0; }
KVO_API KVO_ABSENT void BvAcsry_SetRejectMessage(int) {}
KVO_API KVO_ABSENT int BvAcsry_ShowFileSendDlg(int) { return 0; }
KVO_API KVO_ABSENT int BvAcsry_ShowFileSendPresentDlg(int) { return 0; }
