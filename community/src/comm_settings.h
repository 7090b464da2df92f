#pragma once
// The community's sections of the user settings file: its settings record under
// "User Info-Comm" and the saved server list under "Server List". The file holds passwords, so
// it is kept private to the user.
#include "comm_state.h"

#include "kvo/secret_store.h"

#include <string>

namespace kvo::comm {

// system/config/kavuno_user.ini under the program folder.
std::string userSettingsPath();
// system/config/kavuno.ini under the program folder.
std::string mainSettingsPath();
// The service login's account from the main settings file.
std::string serviceAccount(const std::string& mainSettings = mainSettingsPath());

// Reads the settings record (all zero when missing or damaged) and the saved servers (entries
// that do not read or have no name are skipped). Texts are terminated inside their fields. A
// kept password whose field in the file is zeros is read from the secret store.
void loadCommSettings(CommState& state, const std::string& path, SecretStore& secrets = desktopSecretStore());
// Writes the settings record and twenty server entries: the first twenty servers, then zero
// records. A password the user asked to keep goes to the secret store and its field in the file
// holds zeros; only where the store is unavailable is it written into the (private) file, and
// the user is told once that it is kept unprotected. A password not to be kept is removed from
// the store.
void saveCommSettings(const CommState& state, const std::string& path, SecretStore& secrets = desktopSecretStore());

} // namespace kvo::comm
