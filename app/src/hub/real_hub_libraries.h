#pragma once
// The hub's calls bound to the feature libraries' exported functions.
// Owner thread: the user-interface thread.
#include "hub/hub_ports.h"

namespace kvo::app {

HubLibraries& realHubLibraries();

} // namespace kvo::app
