/*
 * Reads and writes the community's settings record and up to MAX_SAVED_SERVERS server entries as
 * binary structs in an ini file. Loading terminates every text field and fills an empty
 * kept-password field from the secret store. Saving writes every slot, moves kept passwords to the
 * store where it takes them, and leaves a notice owed when one could not be moved.
 */
#include "comm_settings.h"

#include "comm_message.h"
#include "comm_protocol.h"
#include "kvo/ini.h"
#include "kvo/paths.h"
#include "kvo/prompter.h"
#include "kvo/program_path.h"

#include <algorithm>
#include <cstring>

namespace kvo::comm {
namespace {

constexpr const char* kSettingsSection = "User Info-Comm";
constexpr const char* kSettingsKey = "Value";
constexpr const char* kServerSection = "Server List";

// Where a server entry's kept password is in the secret store: one per account on a server.
std::string secretKey(const ServerRecord& record)
{
    // Example: user "ann" on address "host" gives "server/ann@host". Two entries with the same
    // user and address share one stored password.
    return "server/" + std::string(fieldText(record.userId)) + "@" + std::string(fieldText(record.address));
}

// Entry 3 is stored under "Value_3".
std::string serverKey(int i) { return "Value_" + std::to_string(i); }

// Bytes read from the file may lack a terminator, so each text is bounded inside its own array.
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

void loadCommSettings(CommState& state, const std::string& path, SecretStore& secrets)
{
    CommSettingsRecord settings{};
    // A failed read may have left part of the struct filled, so it is set back to all zero.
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
        // Unnamed or unreadable entries are skipped, so positions close up: the entry at Value_5
        // may load as servers[3], and the next save writes it at Value_3.
        if (record.name[0] == '\0')
            continue;
        // A password in the file itself was kept where no store ran (or by an older version):
        // it is used as it stands and moves to the store with the next save.
        if (record.savePassword && record.password[0] == '\0') {
            std::string secret;
            if (secrets.read(secretKey(record), secret) == SecretStore::Result::Ok) {
                // One byte is left for the terminator; a longer stored secret is cut to fit.
                const std::size_t length = std::min(secret.size(), sizeof record.password - 1);
                std::memcpy(record.password, secret.data(), length);
            }
        }
        state.servers.push_back(record);
    }
}

void saveCommSettings(const CommState& state, const std::string& path, SecretStore& secrets)
{
    // The directory is created before the file is made private and written.
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos)
        ensureDirectory(path.substr(0, slash));
    // Made private before any password can be written into it.
    makePrivateFile(path);
    const CommSettingsRecord settings = state.settings.value_or(CommSettingsRecord{});
    writeProfileStruct(kSettingsSection, kSettingsKey, &settings, sizeof settings, path);
    // Why the first password the secret service did not take stays in the file.
    SecretStore::Result notTaken = SecretStore::Result::Ok;
    for (int i = 0; i < MAX_SAVED_SERVERS; ++i) {
        ServerRecord record{};
        if (static_cast<std::size_t>(i) < state.servers.size()) {
            record = state.servers[static_cast<std::size_t>(i)];
            const std::string password(fieldText(record.password));
            // With nothing to keep, the store entry is removed and the file holds zeros. The
            // removal needs a userId, since the key is built from it.
            if (!record.savePassword || password.empty()) {
                if (record.userId[0] != '\0')
                    secrets.remove(secretKey(record));
                std::memset(record.password, 0, sizeof record.password);
            } else if (const SecretStore::Result kept = secrets.write(secretKey(record), password);
                       kept == SecretStore::Result::Ok) {
                // The store took the password, so the file keeps only zeros. When the store
                // refuses, the password stays in the record and is written to the file.
                std::memset(record.password, 0, sizeof record.password);
            } else if (notTaken == SecretStore::Result::Ok) {
                notTaken = kept;
            }
        }
        // Every slot is written. Slots beyond the list get zero records, which overwrite entries
        // from a longer earlier list.
        writeProfileStruct(kServerSection, serverKey(i), &record, sizeof record, path);
    }
    // Saved at the program's end, which shows no box: the next start tells why.
    owePasswordNotice(path, kSettingsSection, notTaken);
}

// The same notice, limited to this file's settings section.
std::string owedPasswordNotice(const std::string& path) { return kvo::owedPasswordNotice(path, kSettingsSection); }

void tellOwedPasswordNotice(const std::string& path, Prompter& prompter)
{
    kvo::tellOwedPasswordNotice(path, kSettingsSection, prompter);
}

} // namespace kvo::comm
