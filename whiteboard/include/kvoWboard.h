#pragma once
// Public interface of kvoWboard.
#include "kvo/export.h"
#include "kvo/window_handle.h"

KVO_API int kvoClbrBoard_Startup(KvoHWnd parent);
KVO_API void kvoClbrBoard_SetUIParenthWnd(KvoHWnd uiParent);
KVO_API void kvoClbrBoard_Cleanup(void);
