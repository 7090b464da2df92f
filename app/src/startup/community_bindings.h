#pragma once
// What the main program takes from the community library beyond start and stop: the server
// list to save and the new-version list of an upgrade.
#include "settings/user_settings.h"

#include <string>
#include <vector>

namespace kvo::app {

ServerListSource communityServerList();
// The community's new-version list, at most its slots.
std::vector<std::string> communityNewVersionList();
int communityUpgradeFileCount();

// The upgrade the directory server asked for, fetched into the program folder.
void runProgramUpgrade();

} // namespace kvo::app
