#pragma once
// The settings the main program restores at start and saves at exit: the user settings record
// and the ten camera head records (which the camera head library keeps a pointer to from start
// to clean-up, so they live in the hub for the whole run).
// Owner thread: the user-interface thread.
#include "camera_records/head_records.h"
#include "settings/user_settings_record.h"
#include "startup/library_sequence.h"

#include "kvo/prompter.h"
#include "kvo/secret_store.h"

namespace kvo::app {

struct ProgramSettings {
    UserSettingsRecord userSettings{};
    HeadRecords heads{};
};

// The folders, the own head's starting values handed to the camera head library, no upgrade
// pending, and the user settings from kavuno_user.ini (defaults when none are readable). From
// then until they are saved, a bound that ends the process reports them unkept.
void restoreSettings(ProgramSettings& settings, const LibraryTable& libraries, SecretStore& secrets);
// The voice library's volumes into the record, then the record into kavuno_user.ini.
void saveSettingsOnExit(ProgramSettings& settings, const LibraryTable& libraries, SecretStore& secrets);
// The program's last word on its settings, once every library is cleaned up: what they saved on
// their way out goes to the disk, one write per file. The status to end with: status, or
// kEndedUnkeptStatus when the disk refused some of it.
int writeSettingsLeftAtEnd(int status);
// Shows the notice an earlier end left owed about a password it kept in the settings file, as a
// box that runs no loop of its own, unless the community's notice in the same words stands
// already; the user counts as told once he has read it. Nothing is shown, and the notice stays
// owed, once the program is ending.
void tellOwedPasswordNotice(Prompter& prompter);

} // namespace kvo::app
