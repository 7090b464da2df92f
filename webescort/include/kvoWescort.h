#pragma once
// Public interface of kvoWescort.
#include "kvo/export.h"
#include "kvo/window_handle.h"

KVO_API int kvoWescort_Startup(KvoHWnd parent);
KVO_API void kvoWescort_SetUIParenthWnd(KvoHWnd uiParent);
KVO_API void kvoWescort_Cleanup(void);
