#include "kvoRemoteCon.h"

namespace {
KvoHWnd g_uiParent = 0;
}

KVO_API int BvRmtCon_Startup(KvoHWnd /*parent*/) { return 1; }
KVO_API void BvRmtCon_SetUIParenthWnd(KvoHWnd uiParent) { g_uiParent = uiParent; }
KVO_API void BvRmtCon_Cleanup(void) { g_uiParent = 0; }
