#include "kvoText.h"

namespace {
KvoHWnd g_uiParent = 0;
}

KVO_API int kvoText_Startup(KvoHWnd /*parent*/) { return 1; }
KVO_API void kvoText_SetUIParenthWnd(KvoHWnd uiParent) { g_uiParent = uiParent; }
KVO_API void kvoText_Cleanup(void) { g_uiParent = 0; }
