/*
 * Gives the platform's version as a fixed, exported string literal that callers never free.
 */
#include "kvo/export.h"

namespace kvo {
KVO_EXPORT const char* platformVersion() { return "0.1"; }
}
