#pragma once
// Public interface of kvoMidi.
#include "kvo/export.h"
#include "kvo/window_handle.h"

KVO_API int BvMidi_Startup(KvoHWnd parent);
KVO_API void BvMidi_SetUIParenthWnd(KvoHWnd uiParent);
KVO_API void BvMidi_Cleanup(void);
