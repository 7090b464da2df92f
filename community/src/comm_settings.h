#pragma once
// The community's sections of the user settings file: its settings record under
// "User Info-Comm" and the saved server list under "Server List". The file holds passwords, so
// it is kept private to the user.
#include "comm_state.h"

#include "kvo/kept_password_notice.h"
#include "kvo/prompter.h"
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
// holds zeros; only where the store does not take it is it written into the (private) file,
// and a notice that says so is owed to the next start unless the user was told once before. A
// password not to be kept is removed from the store. Saved at the program's end: shows nothing.
void saveCommSettings(const CommState& state, const std::string& path, SecretStore& secrets = desktopSecretStore());
// The words of the notice an earlier end left owed, saying why the password is in the file
// (kvo/kept_password_notice.h); empty when none is owed.
std::string owedPasswordNotice(const std::string& path);
// Shows the owed notice in a box that waits for nothing, and only one where the main program's
// own notice in the same words already stands; the user counts as told once he has closed it.
void tellOwedPasswordNotice(const std::string& path, Prompter& prompter);

} // namespace kvo::comm
