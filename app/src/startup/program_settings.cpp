#include "startup/program_settings.h"

#include "settings/user_settings.h"
#include "updater/updater.h"

#include "kvo/debug.h"
#include "kvo/program_end.h"

namespace kvo::app {
namespace {

constexpr const char* kSettingsUnkept = "the settings";
constexpr const char* kPasswordNoticeKind = "password-kept";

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
    if (!saveUserSettings(record, userSettingsPath(), secrets)) {
        debugOutput("kavuno: the user settings were not saved\n");
        return;
    }
    markUnkeptAtEnd(kSettingsUnkept, false);
}

void tellOwedPasswordNotice(Prompter& prompter)
{
    const std::string path = userSettingsPath();
    const std::string text = owedPasswordNotice(path);
    if (text.empty() || programEnding())
        return;
    PromptRequest notice;
    notice.kind = kPasswordNoticeKind;
    notice.caption = "kavuno";
    notice.text = text;
    notice.style = MB_OK | MB_ICONINFORMATION;
    // The answer comes once the user has closed the box, with its button or without; none comes
    // when the program ends under it, and the notice then stays owed.
    prompter.ask(notice, [path](PromptAnswer) { passwordNoticeRead(path); });
}

} // namespace kvo::app
