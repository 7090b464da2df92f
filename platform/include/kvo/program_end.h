#pragma once
// Ending the program from outside (the desktop's or a terminal's signal). Every event loop of
// the user-interface thread is told to return, the boxes' loops too, so that the program's
// clean-up runs only after everything on that thread's stack has unwound; from then on boxes
// are not shown but answered with their safe choice at once, and whoever holds unsaved work
// keeps it in a recovery file instead of asking.
#include "kvo/export.h"

namespace kvo {

// Any thread, once or more. Returns at once; the loops return as soon as the user-interface
// thread comes back to them.
KVO_EXPORT void endProgram();
// Whether endProgram was called in this process. Any thread.
KVO_EXPORT bool programEnding();

} // namespace kvo
