#include "kvoAcsry.h"

namespace {
KvoHWnd g_uiParent = 0;
}

KVO_API int BvAcsry_Startup(KvoHWnd /*parent*/) { return 1; }
KVO_API void BvAcsry_SetUIParenthWnd(KvoHWnd uiParent) { g_uiParent = uiParent; }
KVO_API void BvAcsry_Cleanup(void) { g_uiParent = 0; }
