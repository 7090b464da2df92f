#pragma once
// Public interface of kvoWboard: the shared whiteboard. Every export is called on the main
// program's user-interface thread.
#include "kvo/export.h"
#include "kvo/window_handle.h"

// 1 when the library started: the board manager window exists and listens to the peer kernel.
KVO_API int kvoClbrBoard_Startup(KvoHWnd parent);
// Ends the library; the board window closes with it.
KVO_API int kvoClbrBoard_Cleanup(void);
KVO_API void kvoClbrBoard_SetUIParenthWnd(KvoHWnd uiParent);
KVO_API void kvoClbrBoard_SetSelectiveSendInfo(int slot, int on);
KVO_API void kvoClbrBoard_SetStartPoint(void* point, int value);
KVO_API int kvoClbrBoard_CreateClbrBoard(int x, int y, int flags);
KVO_API void kvoClbrBoard_DeleteClbrBoard(void);
KVO_API void kvoClbrBoard_SetAdministrator(int on);
KVO_API void kvoClbrBoard_ScannerCapture(void);
KVO_API int kvoClbrBoard_RequestPageInfo(void);
KVO_API int kvoClbrBoard_ShowWarningMessage(const char* text, int kind);
KVO_API void kvoClbrBoard_SetCapMessageDisp(int on);
KVO_API int kvoClbrBoard_IsCapMessageDisp(void);
// A member connected in slot (0..8). The board owner with its board open sends that member
// its whole board alone, then announces its page to every peer; 0 when this member is not the
// owner, 1 without sending while the board is closed.
KVO_API int kvoClbrBoard_NewUserConnected(int slot);
KVO_API void kvoClbrBoard_UserDisconnected(int a, int b, int c);
KVO_API void kvoClbrBoard_SetOwner(int owner);
KVO_API void kvoClbrBoard_SetTray(int toTray);
KVO_API void kvoClbrBoard_EnableAllWindow(int enable);
