#include "kvoVideo.h"

namespace {
KvoHWnd g_uiParent = 0;
}

KVO_API int BvVideo_Startup(KvoHWnd /*parent*/) { return 1; }
KVO_API void BvVideo_SetUIParenthWnd(KvoHWnd uiParent) { g_uiParent = uiParent; }
KVO_API void BvVideo_Cleanup(void) { g_uiParent = 0; }
