#pragma once
// The main panel's calls bound to the feature libraries' exported functions.
// Owner thread: the user-interface thread.
#include "panel/panel_ports.h"

namespace kvo::app {

PanelLibraries& realPanelLibraries();

} // namespace kvo::app
