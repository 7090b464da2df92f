/*
 * Loads and saves the user's settings record as one binary structure in an ini file, keeping the
 * password in a SecretStore keyed by account and server. Passwords go into the file only when the
 * store refuses them. The same file also carries a notice for the next start. Also here: the
 * program's config file paths, creation of user folders, the numbered server list (read at once,
 * or saved step by step under a time budget through ServerListSave), and opening a configured URL
 * through a caller's function.
 */
#include "settings/user_settings.h"

#include "kvo/debug.h"
#include "kvo/ini.h"
#include "kvo/paths.h"
#include "kvo/program_path.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace kvo::app {
namespace {

constexpr const char* kUserSection = "User Info-kavuno";
constexpr const char* kUserKey = "Value";
constexpr std::size_t kMaxConfiguredValue = 259;

template <std::size_t N>
void terminateField(char (&field)[N])
{
    // The record comes from the file as raw bytes, so the last byte is forced to zero to make each
    // field a bounded C string.
    field[N - 1] = '\0';
}

template <std::size_t N>
std::string_view fieldView(const char (&field)[N])
{
    // strnlen stops at N, so a field with no terminator gives a view of all N bytes.
    return std::string_view(field, strnlen(field, N));
}

UserSettingsRecord defaultUserSettings()
{
    UserSettingsRecord record{};
    record.valid = 1;
    record.viewLayout = kDefaultViewLayout;
    return record;
}

// One kept password per account on a server.
std::string secretKey(const UserSettingsRecord& record)
{
    // A user "u1" on server "srv" gives the key "login/u1@srv".
    return "login/" + std::string(fieldView(record.userId)) + "@" + std::string(fieldView(record.serverAddress));
}

std::string configFile(const char* name) { return GetProgramPath(FOLDER_CONFIG) + name; }

} // namespace

std::string mainSettingsPath() { return configFile("kavuno.ini"); }
std::string serverListPath() { return configFile("kavuno_server.ini"); }
std::string userSettingsPath() { return configFile("kavuno_user.ini"); }

UserSettingsRecord loadUserSettings(const std::string& path, SecretStore& secrets)
{
    UserSettingsRecord record{};
    if (!getProfileStruct(kUserSection, kUserKey, &record, sizeof record, path))
        record = UserSettingsRecord{};
    if (record.valid == 0)
        record = defaultUserSettings();
    terminateField(record.serverAddress);
    terminateField(record.userId);
    terminateField(record.password);
    terminateField(record.alias);
    terminateField(record.greeting);
    if (!record.savePassword) {
        // Without savePassword, any password found in the file is dropped.
        std::memset(record.password, 0, sizeof record.password);
    } else if (record.password[0] == '\0' && record.userId[0] != '\0') {
        std::string secret;
        if (secrets.read(secretKey(record), secret) == SecretStore::Result::Ok) {
            // The copy is cut to one byte short of the buffer; the record was zeroed, so the last
            // byte stays the terminator.
            const std::size_t length = std::min(secret.size(), sizeof record.password - 1);
            std::memcpy(record.password, secret.data(), length);
        }
    }
    return record;
}

bool saveUserSettings(const UserSettingsRecord& record, const std::string& path, SecretStore& secrets)
{
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos)
        ensureDirectory(path.substr(0, slash));
    // The file is made private before anything is written, including a possible fallback password.
    makePrivateFile(path);
    // The settings are on the disk before the secret service is asked, which may take its time,
    // and before the end goes on to anything that waits: an end cut short still leaves them
    // written. The password goes into the file (a private one) only where the service did not
    // take it.
    UserSettingsRecord stored = record;
    std::memset(stored.password, 0, sizeof stored.password);
    bool written = writeProfileStruct(kUserSection, kUserKey, &stored, sizeof stored, path) && flushProfiles();
    const std::string_view password = fieldView(record.password);
    if (!record.savePassword || password.empty()) {
        if (record.userId[0] != '\0')
            secrets.remove(secretKey(record));
        return written;
    }
    const SecretStore::Result kept = secrets.write(secretKey(record), password);
    if (kept == SecretStore::Result::Ok)
        return written;
    // Here the store refused, so the record is written again with its password.
    written = writeProfileStruct(kUserSection, kUserKey, &record, sizeof record, path);
    // The end, which is where the password is written, shows no box: the next start tells why.
    owePasswordNotice(path, kUserSection, kept);
    return written;
}

std::string owedPasswordNotice(const std::string& path) { return kvo::owedPasswordNotice(path, kUserSection); }

void passwordNoticeRead(const std::string& path) { kvo::passwordNoticeRead(path, kUserSection); }

void tellOwedPasswordNotice(const std::string& path, Prompter& prompter)
{
    kvo::tellOwedPasswordNotice(path, kUserSection, prompter);
}

bool createUserDirectories(const std::string& root)
{
    // An empty root means the program's own root.
    const std::string base = root.empty() ? programRoot() : root;
    bool all = true;
    for (std::string_view folder : ProgramFolderNames())
        all = ensureDirectory(GetProgramPathUnder(base, 0) + std::string(folder)) && all;
    return all;
}

ServerEntry splitServerValue(const std::string& value)
{
    const std::size_t comma = value.find(',');
    // "Main,hostA" gives name "Main" and address "hostA"; "hostA" alone gives an empty name; only
    // the first comma splits, so "a,b,c" gives "a" and "b,c".
    if (comma == std::string::npos)
        return {std::string(), value};
    return {value.substr(0, comma), value.substr(comma + 1)};
}

std::vector<ServerEntry> readServerList(const std::string& path)
{
    std::vector<ServerEntry> entries;
    for (int i = 1; i <= kMaxServerEntries; ++i) {
        const std::string value = getProfileString("Init", "server " + std::to_string(i), "", path);
        // The first empty key ends the list, so entries after a gap are never read.
        if (value.empty())
            break;
        entries.push_back(splitServerValue(value));
    }
    return entries;
}

ServerListSave::ServerListSave(ServerListSource source, std::string path, uint32_t budgetMs,
                               std::function<uint32_t()> clock)
    : source_(std::move(source)), path_(std::move(path)), budgetMs_(budgetMs), clock_(std::move(clock)), start_(clock_())
{
}

bool ServerListSave::step()
{
    if (done_)
        return false;
    // The unsigned difference survives clock wraparound: a start of 0xFFFFFF00 and a now of 0x100
    // give 0x200 elapsed.
    if (static_cast<uint32_t>(clock_() - start_) >= budgetMs_) {
        debugOutput("kavuno: the server list took longer than %u ms, %d entries saved\n", unsigned(budgetMs_), saved_);
        done_ = true;
        return false;
    }
    // The count is asked again for each entry: that request is what refreshes the list.
    if (next_ >= source_.count() || next_ >= kMaxServerEntries) {
        done_ = true;
        return false;
    }
    // The index advances even when entry() fails, so that slot is left unwritten and the next
    // entry keeps its own number.
    const int i = next_++;
    std::string name, address;
    if (source_.entry(i, name, address)) {
        // Entry i is stored under key "server i+1" as "name,address", which is the form
        // readServerList and splitServerValue read back.
        if (writeProfileString("Init", "server " + std::to_string(i + 1), name + "," + address, path_))
            ++saved_;
        else
            debugOutput("kavuno: server entry %d not written\n", i + 1);
    }
    // True means there may be more; callers keep stepping until false.
    return true;
}

void saveServerList(const ServerListSource& source, const std::string& path)
{
    // A budget of UINT32_MAX lets the save run until the list or kMaxServerEntries is exhausted.
    ServerListSave save(source, path, UINT32_MAX);
    while (save.step()) {
    }
}

void openConfiguredUrl(const std::string& section, const std::string& key,
                       const std::function<void(const std::string&)>& open, const std::string& mainSettings)
{
    std::string value = getProfileString(section, key, "", mainSettings);
    // Longer values are cut: a 300-character value opens only its first 259.
    if (value.size() > kMaxConfiguredValue)
        value.resize(kMaxConfiguredValue);
    // An empty value opens nothing, as the desktop would refuse it anyway.
    if (!value.empty())
        open(value);
}

} // namespace kvo::app
