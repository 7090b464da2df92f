#pragma once
// Public interface of kvoWboard.
#include "kvo/export.h"
#include "kvo/window_handle.h"

KVO_API int kvoClbrBoard_Startup(KvoHWnd parent);
KVO_API void kvoClbrBoard_SetUIParenthWnd(KvoHWnd uiParent);
KVO_API void kvoClbrBoard_Cleanup(void);
// The board window; flags are window-position flags.
KVO_API int kvoClbrBoard_CreateClbrBoard(int x, int y, int flags);
KVO_API void kvoClbrBoard_DeleteClbrBoard(void);
KVO_API int kvoClbrBoard_NewUserConnected(void);
KVO_API int kvoClbrBoard_RequestPageInfo(void);
KVO_API void kvoClbrBoard_SetOwner(int owner);
KVO_API void kvoClbrBoard_SetSelectiveSendInfo(int slot, int on);
KVO_API void kvoClbrBoard_SetTray(int toTray);
