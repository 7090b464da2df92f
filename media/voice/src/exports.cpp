#include "kvoAudio.h"

namespace {
KvoHWnd g_uiParent = 0;
}

KVO_API int BvAudio_Startup(KvoHWnd /*parent*/) { return 1; }
KVO_API void BvAudio_SetUIParenthWnd(KvoHWnd uiParent) { g_uiParent = uiParent; }
KVO_API void BvAudio_Cleanup(void) { g_uiParent = 0; }
