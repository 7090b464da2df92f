#pragma once
// Public interface of kvoWescort.
#include "kvo/export.h"
#include "kvo/window_handle.h"

KVO_API int kvoWescort_Startup(KvoHWnd parent);
KVO_API void kvoWescort_SetUIParenthWnd(KvoHWnd uiParent);
KVO_API void kvoWescort_Cleanup(void);
// The web escort window.
KVO_API int kvoWescort_CreateWebescort(void);
KVO_API int kvoWescort_DeleteWebescort(void);
KVO_API void kvoWescort_SetCtrlMngr(int isController);
KVO_API void kvoWescort_SetSelectiveSendInfo(int slot, int on);
KVO_API void kvoWescort_SetTray(int toTray);
