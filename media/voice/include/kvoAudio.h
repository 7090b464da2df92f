#pragma once
// Public interface of kvoAudio.
#include "kvo/export.h"
#include "kvo/window_handle.h"

KVO_API int BvAudio_Startup(KvoHWnd parent);
KVO_API void BvAudio_SetUIParenthWnd(KvoHWnd uiParent);
KVO_API void BvAudio_Cleanup(void);
