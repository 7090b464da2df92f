#pragma once
// Public interface of the server kernel (kvoSKernel).
#include "kvo/export.h"
#include "kvo/window_handle.h"

KVO_API int BvSKernel_Startup(KvoHWnd parent);
KVO_API void BvSKernel_Cleanup(void);
