#pragma once
// The community's sections of the user settings file: its settings record under
// "User Info-Comm" and the saved server list under "Server List". The file holds passwords, so
// it is kept private to the user.
#include "comm_state.h"

#include <string>

namespace kvo::comm {

// system/config/kavuno_user.ini under the program folder.
std::string userSettingsPath();
// system/config/kavuno.ini under the program folder.
std::string mainSettingsPath();
// The service login's account from the main settings file.
std::string serviceAccount(const std::string& mainSettings = mainSettingsPath());

// Reads the settings record (all zero when missing or damaged) and the saved servers (entries
// that do not read or have no name are skipped). Texts are terminated inside their fields.
void loadCommSettings(CommState& state, const std::string& path);
// Writes the settings record and twenty server entries: the first twenty servers, then zero
// records. A server's password is written only when the user asked to keep it.
void saveCommSettings(const CommState& state, const std::string& path);

} // namespace kvo::comm
