#include "kvoSKernel.h"

KVO_API int BvSKernel_Startup(KvoHWnd /*parent*/) { return 1; }
KVO_API void BvSKernel_Cleanup(void) {}
