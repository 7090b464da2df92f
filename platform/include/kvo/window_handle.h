#pragma once
#include <stdint.h>
// An opaque window handle as the exported C functions pass it: 0 is no window.
typedef uintptr_t KvoHWnd;
