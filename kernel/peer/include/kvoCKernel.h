#pragma once
// Public interface of the peer kernel (kvoCKernel).
#include "kvo/export.h"
#include "kvo/window_handle.h"

KVO_API int BvCKernel_Startup(KvoHWnd parent);
KVO_API void BvCKernel_Cleanup(void);
