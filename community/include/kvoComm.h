#pragma once
// Public interface of kvoComm.
#include "kvo/export.h"
#include "kvo/window_handle.h"

KVO_API int BvComm_Startup(KvoHWnd parent);
KVO_API void BvComm_SetUIParenthWnd(KvoHWnd uiParent);
KVO_API void BvComm_Cleanup(void);
