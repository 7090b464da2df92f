#pragma once
// Public interface of kvoRemoteCon.
#include "kvo/export.h"
#include "kvo/window_handle.h"

KVO_API int BvRmtCon_Startup(KvoHWnd parent);
KVO_API void BvRmtCon_SetUIParenthWnd(KvoHWnd uiParent);
KVO_API void BvRmtCon_Cleanup(void);
