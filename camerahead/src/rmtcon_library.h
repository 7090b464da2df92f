#pragma once
// The library's exports behind a module-wide state and manager window.
// Owner: the user-interface thread.
#include "rmtcon_module.h"

namespace kvo::head {

class CRmtConMngrWnd;

RmtConModule& rmtConModule();
CRmtConMngrWnd* rmtConManager();

int rmtConStartup(KvoHWnd parent);
int rmtConCleanup();

} // namespace kvo::head
