#pragma once
// Ending the program from outside (the desktop's or a terminal's signal). Every event loop of
// the user-interface thread is told to return, the boxes' loops too, so that the program's
// clean-up runs only after everything on that thread's stack has unwound; from then on boxes
// are not shown but answered with their safe choice at once, and whoever holds unsaved work
// keeps it in a recovery file instead of asking.
#include "kvo/export.h"

#include <functional>

namespace kvo {

// Any thread, once or more. Returns at once; the loops return as soon as the user-interface
// thread comes back to them.
KVO_EXPORT void endProgram();
// The program's own end (Exit, its main window closed) has asked its last question: from now on
// the program is ending as after endProgram (nothing waits for the server, boxes answer with
// their safe choice), but no loop is told to return, as the caller is on its way out and may
// still run one (the desktop's secret service answers through one). Any thread.
KVO_EXPORT void beginProgramEnd();
// Whether endProgram or beginProgramEnd was called in this process. Any thread.
KVO_EXPORT bool programEnding();
// Whether the calling thread runs an event loop inside its outermost one now (a box's, a
// dialog's or a menu's own): the code that opened that loop goes on once it returns, with the
// objects it used before, so an end that frees them must not run from inside it, but end the
// program as endProgram does and leave the clean-up to the outermost loop's caller.
KVO_EXPORT bool insideNestedEventLoop();

// The process ends with status once boundMs have passed, whatever still runs by then: a bound
// on a clean-up that a stuck library (a join, an exchange waiting for its answer, a thread held
// by a long task) could otherwise hold for ever. Any thread, at any time, also from an exit
// handler; returns at once. A later call may bring the end closer, never put it off.
// If anything is still unkept (below) when the bound ends the process, the status is
// kEndedUnkeptStatus instead, and standard error names what was not kept.
KVO_EXPORT void endProcessWithin(int boundMs, int status);

// What the program's end writes for the user (the settings, an unsaved board) is marked unkept
// while a bound that ended the process then would lose it, and kept once written (or given up
// by the user). what is a text that lives as long as the process ("the settings"); a mark
// replaces the last one of the same text. Any thread.
// What the end itself could not keep (the disk refused it everywhere) stays marked: the process's
// exit status then says so as well.
KVO_EXPORT void markUnkeptAtEnd(const char* what, bool unkept);
inline constexpr int kEndedUnkeptStatus = 74;
// Whether anything is marked unkept now. Any thread.
KVO_EXPORT bool anythingUnkeptAtEnd();
// The status the process ends with: kEndedUnkeptStatus when anything is unkept, else status.
KVO_EXPORT int endStatus(int status);

// What a library tells the user who quits (Exit, the main window closed) before the end begins,
// in the form of its unsaved-work question: registered while the library runs, asked by the
// program's end, in the order registered, after its own questions and before beginProgramEnd.
// A question asks nothing once the program is ending or where the end did not come from the
// user. The user-interface thread.
KVO_EXPORT int addQuitQuestion(std::function<void()> ask);
KVO_EXPORT void removeQuitQuestion(int id);
KVO_EXPORT void askQuitQuestions();

// A piece whose threads must stop, and whose peers must be told, before the process goes (the
// network kernels) registers its stop here, once per process. A program whose own clean-up
// cannot run (a library called exit() from inside the loop) runs them, newest first, before it
// goes. Each stop must do nothing when its piece is already down. Any thread.
KVO_EXPORT void stopAtProcessEnd(void (*stop)());
// Runs the registered stops, each at most once. Any thread.
KVO_EXPORT void runProcessEndStops();

} // namespace kvo
