#pragma once
// Public interface of kvoAcsry.
#include "kvo/export.h"
#include "kvo/window_handle.h"

KVO_API int BvAcsry_Startup(KvoHWnd parent);
KVO_API void BvAcsry_SetUIParenthWnd(KvoHWnd uiParent);
KVO_API void BvAcsry_Cleanup(void);
