#pragma once
// Bringing the peer kernel up inside the process and taking it down again.
#include "kvo/window_handle.h"

namespace kvo::peer {

class PeerKernel;

// The kernel while it is up, else null.
PeerKernel* CurrentKernel();

// Creates the kernel's windows as children of parent (on the calling thread, which must run
// the window loop), opens its sockets and starts its worker threads in the order of the start
// chain. Returns 1 when everything is up; 0 when any step failed, in which case what was
// already made is taken down again.
int KernelStartup(KvoHWnd parent);
// Says goodbye to every connected peer, stops the worker threads one after the other (each
// with a bound), closes the sockets and frees everything. Nothing when the kernel is down.
void KernelCleanup();

} // namespace kvo::peer
