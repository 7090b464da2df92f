/*
 * Keeps the local mail box as plain files: each mail is one record file named after its title, and
 * a folder is listed by reading every file back. Folders are created, renamed and deleted through
 * std::filesystem with error codes rather than exceptions. GetMail ties the store to the server:
 * it lists the mail, fetches each body, writes the files, then deletes from the server only what
 * was written. Names taken from mail titles or user edits pass IsPlainName before they become
 * paths.
 */
#include "mail_store.h"

#include "acsry_protocol.h"
#include "acsry_requests.h"
#include "kvo/program_path.h"
#include "kvo/text_codec.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace kvo::acsry {

std::string MailBoxFolder()
{
    std::string path = GetProgramPath(FOLDER_MAILBOX);
    // Trailing slashes are stripped so that MailRootFolder's parent_path steps up one level: for
    // "user/mail/mailbox/" parent_path would give "user/mail/mailbox" instead of "user/mail".
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    return path;
}

std::string MailRootFolder()
{
    return fs::path(MailBoxFolder()).parent_path().string();
}

bool IsPlainName(const std::string& name)
{
    // Rejects names that would point at the folder itself or its parent.
    if (name.empty() || name == "." || name == ".." || name.size() > 255)
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        // Bytes below 0x20 and 0x7F are control characters; both separators are refused so a name
        // never adds a path level on any platform.
        return b < 0x20 || b == 0x7F || c == '/' || c == '\\';
    });
}

std::string MailFileTitle(const MailRecord& record)
{
    const std::string title = kvo::fromAnsi(fieldText(record.title));
    // A title containing ".." anywhere is refused as well, so a title "a..b" on mail 17 is stored
    // as "mail-17".
    if (IsPlainName(title) && title.find("..") == std::string::npos)
        return title;
    return "mail-" + std::to_string(record.mailId);
}

std::string MakeUniqueMailName(std::string path)
{
    std::error_code ec;
    // Each pass adds one more "-Copy": "x.tml", then "x-Copy.tml", then "x-Copy-Copy.tml"; a path
    // shorter than four characters is returned unchanged.
    while (path.size() >= 4 && fs::exists(path, ec))
        path.insert(path.size() - 4, "-Copy");
    return path;
}

bool WriteMailFile(const std::string& path, const MailRecord& record)
{
    const auto bytes = encodeMailRecord(record);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // Closing flushes, so the stream state after close also reports write errors that only
        // show on flush.
        out.close();
        if (out)
            return true;
    }
    // A partly written file would no longer read as one record, so it is removed.
    std::error_code ec;
    fs::remove(path, ec);
    return false;
}

std::optional<MailRecord> ReadMailFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // Reading one byte more than a record lets decodeMailRecord see a longer file as too long
    // instead of as its first record; gcount then trims the buffer to what was actually read.
    std::vector<uint8_t> bytes(MAIL_RECORD_SIZE + 1);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    bytes.resize(std::size_t(in.gcount()));
    return decodeMailRecord(bytes);
}

std::vector<MailRow> ListMailFolder(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    // Iteration stops at the first error, so an unreadable folder gives an empty list.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // A name of exactly four characters (".tml" alone) is skipped, as it has no title.
        if (it->is_regular_file(ec) && name.size() > 4 && name.compare(name.size() - 4, 4, MAIL_EXTENSION) == 0)
            names.push_back(name.substr(0, name.size() - 4));
    }
    // Sorted by title bytes, so the rows come out in the same order on every call.
    std::sort(names.begin(), names.end());
    std::vector<MailRow> rows;
    for (const std::string& title : names) {
        // A file cut short (or any that is not one record) is left out alone: the mails after it
        // still show.
        const auto record = ReadMailFile(folder + "/" + title + MAIL_EXTENSION);
        if (!record)
            continue;
        rows.push_back({title, kvo::fromAnsi(fieldText(record->peerId)),
                        kvo::fromAnsi(fieldText(record->date))});
    }
    return rows;
}

std::string CreateNewMailFolder(const std::string& parent)
{
    std::error_code ec;
    fs::create_directories(parent, ec);
    std::string name = "New Folder";
    // The name grows by "-New" on each try; create_directory returns false for an existing folder,
    // and after 64 tries an empty name is returned.
    for (int tries = 0; tries < 64; ++tries, name += "-New") {
        if (fs::create_directory(parent + "/" + name, ec) && !ec)
            return name;
    }
    return {};
}

namespace {

// False when a no stopped the deletion.
bool deleteContents(const fs::path& folder, const std::function<bool(const std::string&)>& confirm)
{
    // Files go first, without asking. Each sub-folder is then confirmed, emptied depth-first and
    // removed, and the first no ends the walk with the earlier deletions kept.
    std::error_code ec;
    std::vector<fs::path> files, folders;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        (it->is_directory(ec) && !it->is_symlink(ec) ? folders : files).push_back(it->path());
    for (const fs::path& file : files)
        fs::remove(file, ec);
    for (const fs::path& sub : folders) {
        // A missing confirm counts as a no, so a folder holding sub-folders is then not deleted.
        if (!confirm || !confirm(sub.string()))
            return false;
        if (!deleteContents(sub, confirm))
            return false;
        fs::remove(sub, ec);
    }
    return true;
}

} // namespace

bool DeleteMailFolder(const std::string& folder, const std::function<bool(const std::string&)>& confirm)
{
    if (!deleteContents(folder, confirm))
        return false;
    std::error_code ec;
    // Removing the folder fails while anything is left in it, such as an entry that could not be
    // removed.
    return fs::remove(folder, ec) && !ec;
}

bool RenameMailFolder(const std::string& parent, const std::string& oldName, const std::string& newName)
{
    if (!IsPlainName(newName))
        return false;
    std::error_code ec;
    const fs::path target = fs::path(parent) / newName;
    // An empty old name means the item is a new folder not yet on disk.
    if (oldName.empty())
        return fs::create_directory(target, ec) && !ec;
    // An existing target is refused, so a rename never replaces or merges into another folder.
    if (!IsPlainName(oldName) || fs::exists(target, ec))
        return false;
    fs::rename(fs::path(parent) / oldName, target, ec);
    return !ec;
}

MoveResult MoveMail(const std::string& fromFolder, const std::string& toFolder, const std::string& title,
                    const std::function<bool()>& askOverwrite)
{
    std::error_code ec;
    // equivalent sets ec and returns false when either folder does not exist; the string
    // comparison then still catches identical paths.
    if (fs::equivalent(fromFolder, toFolder, ec) || fromFolder == toFolder)
        return MoveResult::SameFolder;
    const fs::path source = fs::path(fromFolder) / (title + MAIL_EXTENSION);
    const fs::path target = fs::path(toFolder) / (title + MAIL_EXTENSION);
    // The title is checked together with its extension, so it cannot reach outside either folder.
    if (!IsPlainName(title + MAIL_EXTENSION) || !fs::is_regular_file(source, ec))
        return MoveResult::Failed;
    MoveResult result = MoveResult::Moved;
    if (fs::exists(target, ec)) {
        if (!askOverwrite || !askOverwrite())
            return MoveResult::KeptBoth;
        result = MoveResult::Overwritten;
    }
    // Copy then remove rather than rename, so the move also works across file systems; the source
    // is removed only after the copy succeeded.
    if (!fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec) || ec)
        return MoveResult::Failed;
    fs::remove(source, ec);
    return result;
}

FetchResult GetMail(CAcsryRequests& requests, const std::string& folder)
{
    FetchResult result;
    // A failed list request or an empty field list returns a result of all zeros.
    if (!requests.MailListRequest() || requests.fields().Count() == 0)
        return result;
    std::vector<MailRecord> list = ParseMailList(requests.fields());
    result.listed = int(list.size());
    std::vector<bool> bodyCame(list.size(), false), stored(list.size(), false);
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Field 2 of the get reply holds the body; a reply that is not done, or has too few
        // fields, leaves that mail unfetched.
        if (requests.MailGetRequest(list[i].mailId) && requests.status() == STATUS_DONE &&
            requests.fields().Count() > 2) {
            list[i].bodyLength = int32_t(setFieldText(list[i].body, requests.fields().Field(2)));
            bodyCame[i] = true;
        }
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    // A mail whose body did not come, or whose file could not be written, stays on the server
    // for the next fetch.
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!bodyCame[i])
            continue;
        // The unique name keeps two mails with the same title from overwriting each other.
        const std::string path = MakeUniqueMailName(folder + "/" + MailFileTitle(list[i]) + MAIL_EXTENSION);
        stored[i] = WriteMailFile(path, list[i]);
        result.stored += stored[i] ? 1 : 0;
    }
    // Deletion runs last, after every file is written, so a failed write never costs the server
    // copy.
    for (std::size_t i = 0; i < list.size(); ++i)
        if (stored[i] && requests.MailDeleteRequest(list[i].mailId))
            ++result.deleted;
    return result;
}

} // namespace kvo::acsry
