#pragma once
// Public interface of kvoVideo.
#include "kvo/export.h"
#include "kvo/window_handle.h"

KVO_API int BvVideo_Startup(KvoHWnd parent);
KVO_API void BvVideo_SetUIParenthWnd(KvoHWnd uiParent);
KVO_API void BvVideo_Cleanup(void);
