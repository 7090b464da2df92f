#pragma once
// The calling thread's last error code: what a failed call leaves behind for its caller to ask
// why, where the call's own result only says that it failed (a library's flat exports keep
// their results as designed). Any thread; each thread has its own code, 0 until one is set.
#include "kvo/export.h"

namespace kvo {

KVO_EXPORT void setLastError(int code);
KVO_EXPORT int lastError();

} // namespace kvo
