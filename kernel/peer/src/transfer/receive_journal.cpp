/*
 * Keeps a one-line note naming the partial file of the receive in progress, stored in the send
 * folder. At start-up the named file is removed only if its name ends in the packing extension,
 * compared case-insensitively, and it is a regular file. The note is removed after that check,
 * whatever its outcome.
 */
#include "transfer/receive_journal.h"

#include "transfer/block_file.h"
#include "transfer/file_name_guard.h"
#include "wire/fixed_text.h"
#include "kvo/paths.h"

#include <filesystem>
#include <fstream>

namespace kvo::peer {

namespace {

std::string journalPath(const std::string& sendFolder)
{
    return (std::filesystem::path(sendFolder) / RECEIVE_JOURNAL_NAME).string();
}

} // namespace

bool NoteReceiving(const std::string& sendFolder, const std::string& partialPath)
{
    ensureDirectory(sendFolder);
    const std::string path = journalPath(sendFolder);
    // The old note is removed first, so the new one is written to a freshly created file.
    RemoveFile(path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << partialPath;
    out.close();
    return bool(out);
}

void ForgetReceiving(const std::string& sendFolder)
{
    RemoveFile(journalPath(sendFolder));
}

void RemoveStalePartialReceive(const std::string& sendFolder)
{
    const std::string path = journalPath(sendFolder);
    std::ifstream in(path, std::ios::binary);
    std::string partial;
    // Only the first line is read. The name must be longer than the extension, so a bare extension
    // with nothing before it is never taken as a partial file.
    if (in && std::getline(in, partial) && partial.size() > PACKED_EXTENSION.size()
        && equalsNoCase(std::string_view(partial).substr(partial.size() - PACKED_EXTENSION.size()), PACKED_EXTENSION)) {
        std::error_code error;
        // symlink_status does not follow links, so a link, folder or missing path named in the
        // note is left alone; an error gives a type other than regular.
        if (std::filesystem::symlink_status(partial, error).type() == std::filesystem::file_type::regular)
            RemoveFile(partial);
    }
    in.close();
    // The note goes in every case, even when it was unreadable or named nothing to remove.
    RemoveFile(path);
}

} // namespace kvo::peer
