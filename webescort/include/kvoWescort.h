#pragma once
// Public interface of kvoWescort: shared web browsing led by the room's controller.
#include "kvo/export.h"
#include "kvo/window_handle.h"

KVO_API int kvoWescort_Startup(KvoHWnd parent);
KVO_API void kvoWescort_SetUIParenthWnd(KvoHWnd uiParent);
KVO_API int kvoWescort_Cleanup(void);
KVO_API void kvoWescort_SetSelectiveSendInfo(int slot, int on);
// Opens the web escort window on the start page, or shows the open one; 1 when it is open.
KVO_API int kvoWescort_CreateWebescort(void);
KVO_API int kvoWescort_DeleteWebescort(void);
KVO_API int kvoWescort_IsShowWebescort(void);
KVO_API void kvoWescort_ShowWebescort(int nCmdShow);
KVO_API void kvoWescort_SetCtrlMngr(int isController);
KVO_API void kvoWescort_SetDefaultURL(const char* address);
KVO_API int kvoWescort_NotifyNewUserConnect(int slot);
KVO_API void kvoWescort_SetTray(int toTray);
KVO_API void kvoWescort_EnableAllWindow(int enable);
