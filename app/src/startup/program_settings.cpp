#include "startup/program_settings.h"

#include "settings/user_settings.h"
#include "updater/updater.h"

#include "kvo/debug.h"
#include "kvo/ini.h"
#include "kvo/program_end.h"

namespace kvo::app {
namespace {

constexpr const char* kSettingsUnkept = "the settings";

} // namespace

void restoreSettings(ProgramSettings& settings, const LibraryTable& libraries, SecretStore& secrets)
{
    settings.userSettings = UserSettingsRecord{};
    if (!createUserDirectories())
        debugOutput("kavuno: some program folders could not be created\n");
    resetHeadRecord(settings.heads[0]);
    libraries.startController(settings.heads.data());
    runUpdaterOnExit = 0;
    settings.userSettings = loadUserSettings(userSettingsPath(), secrets);
    // From now on the end writes them.
    markUnkeptAtEnd(kSettingsUnkept, true);
}

void saveSettingsOnExit(ProgramSettings& settings, const LibraryTable& libraries, SecretStore& secrets)
{
    UserSettingsRecord& record = settings.userSettings;
    libraries.getVolume(&record.waveOutVolume, &record.micVolume, &record.thresholdDb);
    if (!saveUserSettings(record, userSettingsPath(), secrets))
        debugOutput("kavuno: the user settings were not saved\n");
    // Handed over either way: what the disk has not taken yet is the settings files' to keep, and
    // they say so themselves if the end comes first.
    markUnkeptAtEnd(kSettingsUnkept, false);
}

int writeSettingsLeftAtEnd(int status)
{
    if (flushProfiles())
        return status;
    debugOutput("kavuno: the settings could not all be written\n");
    return kEndedUnkeptStatus;
}

void tellOwedPasswordNotice(Prompter& prompter) { tellOwedPasswordNotice(userSettingsPath(), prompter); }

} // namespace kvo::app
