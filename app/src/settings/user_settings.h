#pragma once
// Loading and saving the user settings record, the program folders, the server list file and
// the configured web addresses. Plain functions over files: owner thread is the caller's
// (the user-interface thread in the program).
#include "settings/user_settings_record.h"

#include "kvo/clock.h"
#include "kvo/kept_password_notice.h"
#include "kvo/prompter.h"
#include "kvo/secret_store.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kvo::app {

std::string mainSettingsPath();   // kavuno.ini, read only
std::string serverListPath();     // kavuno_server.ini
std::string userSettingsPath();   // kavuno_user.ini

// The record from the file, or the defaults (valid 1, layout 2, all else 0) when nothing
// readable is stored. Texts always end inside their fields. A kept password comes back from
// the secret store when the file holds none.
UserSettingsRecord loadUserSettings(const std::string& path, SecretStore& secrets);
// Stores the record; the password only when the user asked to keep it, in the secret store
// where one runs (the file's field then stays zero). The file is private to the user. It is
// written at the program's end, which shows no box: a kept password that has to stay in the
// file leaves a notice owed to the next start, unless the user was told before.
bool saveUserSettings(const UserSettingsRecord& record, const std::string& path, SecretStore& secrets);
// The words of the notice owed about a password an earlier end kept in the file, saying why
// (kvo/kept_password_notice.h); empty when none is owed.
std::string owedPasswordNotice(const std::string& path);
// The user has read it: he is not told again.
void passwordNoticeRead(const std::string& path);
// Shows the owed notice as a box that runs no loop of its own, and only one where the
// community's own notice in the same words already stands; the user counts as told once he has
// closed it. Nothing is shown, and the notice stays owed, once the program is ending.
void tellOwedPasswordNotice(const std::string& path, Prompter& prompter);

// Creates every program folder under root (the program root when empty); false when one is
// missing afterwards.
bool createUserDirectories(const std::string& root = {});

struct ServerEntry {
    std::string name;
    std::string address;
};
// "name,address" split at the first comma; without one the whole value is the address.
ServerEntry splitServerValue(const std::string& value);
// Keys "server 1" up to "server 100", stopping at the first missing or empty one.
std::vector<ServerEntry> readServerList(const std::string& path);
constexpr int kMaxServerEntries = 100;

// Where the community's server list is read from; a count asked again after each entry.
struct ServerListSource {
    std::function<int()> count;
    // false when the entry could not be taken.
    std::function<bool(int index, std::string& name, std::string& address)> entry;
};
// How long the saving of the server list may take in all. Each entry asks the server for the
// list again, and a slow server answers each in up to the exchange wait: past the budget the
// file keeps the entries that came.
inline constexpr Interval kServerListSaveBudget{"app.server_list_save_budget", 5000};

// Writes "server i+1" for each entry, one entry a step, so that the caller's thread can run its
// events between the requests that each step costs; keys above the count stay as they were.
// The steps end at the count, after kMaxServerEntries, or once the budget is spent (a step
// under way is finished).
class ServerListSave {
public:
    ServerListSave(ServerListSource source, std::string path, uint32_t budgetMs,
                   std::function<uint32_t()> clock = tickCount);
    // Saves the next entry; false when there is none to save.
    bool step();
    int saved() const { return saved_; }

private:
    ServerListSource source_;
    std::string path_;
    uint32_t budgetMs_;
    std::function<uint32_t()> clock_;
    uint32_t start_;
    int next_ = 0;
    int saved_ = 0;
    bool done_ = false;
};
// Every step of a ServerListSave at once, without a budget.
void saveServerList(const ServerListSource& source, const std::string& path);

// The value of a key of kavuno.ini (at most 259 characters) handed to the desktop to open.
void openConfiguredUrl(const std::string& section, const std::string& key,
                       const std::function<void(const std::string&)>& open, const std::string& mainSettings);

} // namespace kvo::app
