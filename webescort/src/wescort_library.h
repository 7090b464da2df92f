#pragma once
// The web escort's module-wide objects and its start-up and clean-up. Owner: the
// user-interface thread that called the start-up.
#include "kvo/window_handle.h"
#include "wescort_manager.h"
#include "wescort_module.h"

namespace kvo::wescort {

WescortModule& wescortModule();
// Null before the start-up and after the clean-up.
CWescortMngrWnd* wescortManager();
// The window the manager opens; the browser window from its module unless a test or a driver
// chose another.
void setEscortWindowFactory(EscortWindowFactory factory);
// The browser window (in the browser module, or linked into a test or driver).
std::unique_ptr<EscortWindow> makeWebEscortDialog(CWescortMngrWnd& manager);

int wescortStartup(KvoHWnd parent);
int wescortCleanup();

} // namespace kvo::wescort
