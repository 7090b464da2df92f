#include "kvoWboard.h"

namespace {
KvoHWnd g_uiParent = 0;
}

KVO_API int kvoClbrBoard_Startup(KvoHWnd /*parent*/) { return 1; }
KVO_API void kvoClbrBoard_SetUIParenthWnd(KvoHWnd uiParent) { g_uiParent = uiParent; }
KVO_API void kvoClbrBoard_Cleanup(void) { g_uiParent = 0; }
