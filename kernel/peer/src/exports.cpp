#include "kvoCKernel.h"

KVO_API int BvCKernel_Startup(KvoHWnd /*parent*/) { return 1; }
KVO_API void BvCKernel_Cleanup(void) {}
