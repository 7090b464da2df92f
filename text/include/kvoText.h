#pragma once
// Public interface of kvoText.
#include "kvo/export.h"
#include "kvo/window_handle.h"

KVO_API int kvoText_Startup(KvoHWnd parent);
KVO_API void kvoText_SetUIParenthWnd(KvoHWnd uiParent);
KVO_API void kvoText_Cleanup(void);
