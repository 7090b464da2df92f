#pragma once
// The system's debug strings: to standard error when KAVUNO_DEBUG is set, otherwise nowhere.
// Secrets are never passed here.
#include "kvo/export.h"

namespace kvo {

KVO_EXPORT bool debugEnabled();
KVO_EXPORT void debugOutput(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace kvo
