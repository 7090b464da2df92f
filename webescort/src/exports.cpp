#include "kvoWescort.h"

namespace {
KvoHWnd g_uiParent = 0;
}

KVO_API int kvoWescort_Startup(KvoHWnd /*parent*/) { return 1; }
KVO_API void kvoWescort_SetUIParenthWnd(KvoHWnd uiParent) { g_uiParent = uiParent; }
KVO_API void kvoWescort_Cleanup(void) { g_uiParent = 0; }
