#include "kvoComm.h"

namespace {
KvoHWnd g_uiParent = 0;
}

KVO_API int BvComm_Startup(KvoHWnd /*parent*/) { return 1; }
KVO_API void BvComm_SetUIParenthWnd(KvoHWnd uiParent) { g_uiParent = uiParent; }
KVO_API void BvComm_Cleanup(void) { g_uiParent = 0; }
