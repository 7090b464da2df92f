/*
 * Keeps an error code per thread; each thread sees only its own.
 */
#include "kvo/last_error.h"

namespace kvo {

namespace {
thread_local int threadLastError = 0;
} // namespace

void setLastError(int code) { threadLastError = code; }

int lastError() { return threadLastError; }

} // namespace kvo
