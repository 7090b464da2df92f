#include "comm_settings.h"

#include "comm_protocol.h"
#include "kvo/ini.h"
#include "kvo/paths.h"
#include "kvo/program_path.h"

#include <cstring>

namespace kvo::comm {
namespace {

constexpr const char* kSettingsSection = "User Info-Comm";
constexpr const char* kSettingsKey = "Value";
constexpr const char* kServerSection = "Server List";

std::string serverKey(int i) { return "Value_" + std::to_string(i); }

void terminateTexts(ServerRecord& record)
{
    terminateText(record.name);
    terminateText(record.address);
    terminateText(record.userId);
    terminateText(record.password);
    terminateText(record.alias);
}

} // namespace

std::string userSettingsPath() { return GetProgramPath(FOLDER_CONFIG) + "kavuno_user.ini"; }

std::string mainSettingsPath() { return GetProgramPath(FOLDER_CONFIG) + "kavuno.ini"; }

std::string serviceAccount(const std::string& mainSettings)
{
    return getProfileString("Init", kServiceAccountKey, kServiceAccountDefault, mainSettings);
}

void loadCommSettings(CommState& state, const std::string& path)
{
    CommSettingsRecord settings{};
    if (!getProfileStruct(kSettingsSection, kSettingsKey, &settings, sizeof settings, path))
        settings = CommSettingsRecord{};
    terminateText(settings.friendAlarmSound);
    terminateText(settings.refuseMessage);
    state.settings = settings;

    state.servers.clear();
    for (int i = 0; i < MAX_SAVED_SERVERS; ++i) {
        ServerRecord record{};
        if (!getProfileStruct(kServerSection, serverKey(i), &record, sizeof record, path))
            continue;
        terminateTexts(record);
        if (record.name[0] != '\0')
            state.servers.push_back(record);
    }
}

void saveCommSettings(const CommState& state, const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos)
        ensureDirectory(path.substr(0, slash));
    makePrivateFile(path);
    const CommSettingsRecord settings = state.settings.value_or(CommSettingsRecord{});
    writeProfileStruct(kSettingsSection, kSettingsKey, &settings, sizeof settings, path);
    for (int i = 0; i < MAX_SAVED_SERVERS; ++i) {
        ServerRecord record{};
        if (static_cast<std::size_t>(i) < state.servers.size()) {
            record = state.servers[static_cast<std::size_t>(i)];
            if (!record.savePassword)
                std::memset(record.password, 0, sizeof record.password);
        }
        writeProfileStruct(kServerSection, serverKey(i), &record, sizeof record, path);
    }
}

} // namespace kvo::comm
