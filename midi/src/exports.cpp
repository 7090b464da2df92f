#include "kvoMidi.h"

namespace {
KvoHWnd g_uiParent = 0;
}

KVO_API int BvMidi_Startup(KvoHWnd /*parent*/) { return 1; }
KVO_API void BvMidi_SetUIParenthWnd(KvoHWnd uiParent) { g_uiParent = uiParent; }
KVO_API void BvMidi_Cleanup(void) { g_uiParent = 0; }
