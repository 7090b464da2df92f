#pragma once
// The local mail box on disk: a folder tree under the mail root in which every mail is one .tml
// file holding exactly one mail record. Fetching from the server, listing, naming, moving mails
// and managing folders; plain file work that the mail box window calls and tests drive on a
// temporary folder. Owner: the user-interface thread.
#include "acsry_records.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kvo::acsry {

class CAcsryRequests;

// The mail root (user/mail) and the mail box folder in it (user/mail/mailbox), without a
// trailing '/'.
std::string MailRootFolder();
std::string MailBoxFolder();

// The file title a mail is stored under: its title as text of the user interface, unless the
// title could reach outside the folder or is no usable name (empty, "." or "..", a separator, a
// control character); then "mail-" and the mail's id.
std::string MailFileTitle(const MailRecord& record);
// While a file of that name exists, "-Copy" goes in before the last four characters (".tml").
std::string MakeUniqueMailName(std::string path);

// Writes the whole 2196-byte record; a file that could not be written whole is removed.
bool WriteMailFile(const std::string& path, const MailRecord& record);
// Exactly one record, or nothing.
std::optional<MailRecord> ReadMailFile(const std::string& path);

struct MailRow {
    std::string title; // file name without ".tml"
    std::string peerId;
    std::string date; // the text the server sent, shown as it stands: the server dates in its own zone
};
// Every *.tml file of the folder in the order of their titles; a file that cannot be read as a
// record (a truncated one) is left out, and the listing goes on after it.
std::vector<MailRow> ListMailFolder(const std::string& folder);

// "New Folder", then "New Folder-New", ... inside parent; the name made, or empty.
std::string CreateNewMailFolder(const std::string& parent);
// Deletes the folder's files; each sub-folder met is deleted only when confirm says yes, and a
// no stops the deletion there (what was deleted stays deleted). True when the folder is gone.
bool DeleteMailFolder(const std::string& folder, const std::function<bool(const std::string& subFolder)>& confirm);
// A plain folder name: not empty, not "." or "..", no separator or control character.
bool IsPlainName(const std::string& name);
// Moves parent/oldName to parent/newName; with an empty old name the new folder is created.
bool RenameMailFolder(const std::string& parent, const std::string& oldName, const std::string& newName);

enum class MoveResult { SameFolder, Moved, Overwritten, KeptBoth, Failed };
// Moves title.tml from one folder to another; when the target exists, askOverwrite decides.
MoveResult MoveMail(const std::string& fromFolder, const std::string& toFolder, const std::string& title,
                    const std::function<bool()>& askOverwrite);

struct FetchResult {
    int listed = 0, stored = 0, deleted = 0;
};
// Lists the user's mail on the server, fetches each body, stores each mail as a file in folder
// and deletes from the server only the mails whose body came and whose file was written whole.
FetchResult GetMail(CAcsryRequests& requests, const std::string& folder);

} // namespace kvo::acsry
