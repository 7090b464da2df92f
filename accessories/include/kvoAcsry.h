#pragma once
// Public interface of kvoAcsry.
#include "kvo/export.h"
#include "kvo/window_handle.h"

KVO_API int BvAcsry_Startup(KvoHWnd parent);
KVO_API void BvAcsry_SetUIParenthWnd(KvoHWnd uiParent);
KVO_API void BvAcsry_Cleanup(void);
// Mail, short messages and file sending; userId is a 64-byte text or null.
KVO_API int BvAcsry_ShowMailManager(void);
KVO_API void BvAcsry_ShowMailSendDlg(const char* userId);
KVO_API int BvAcsry_ShowMessageSendDlg(const char* userId);
KVO_API void BvAcsry_SetRejectMessage(int reject);
KVO_API int BvAcsry_ShowFileSendDlg(int slot);
KVO_API int BvAcsry_ShowFileSendPresentDlg(int slot);
