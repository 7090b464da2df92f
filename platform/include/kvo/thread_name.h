#pragma once
// Names the calling thread (at most 15 characters are kept), so that per-thread counters in
// /proc and the debuggers say which of the program's threads did the work.
#include "kvo/export.h"

namespace kvo {

KVO_EXPORT void nameThisThread(const char* name);

} // namespace kvo
