/*
 * Moves a file that arrived in the download folder to where it belongs. PlaceReceivedFile checks
 * the name and the source, then sends mode 1 into the presentation folder and any other mode
 * through the save-path question into MoveReceivedFile. Both paths fall back on MoveFileReplacing
 * when a plain rename is not enough. SaveSuggestion only builds the path that the save question
 * proposes.
 */
#include "received_file.h"

#include "mail_store.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace kvo::acsry {

bool MoveFileReplacing(const std::string& from, const std::string& to)
{
    std::error_code ec;
    // The error_code overloads keep filesystem failures from throwing, so ec alone decides whether
    // the copy fallback runs.
    fs::rename(from, to, ec);
    if (!ec)
        return true;
    // Across file systems a rename fails: copy, then remove the source.
    if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec) || ec)
        return false;
    fs::remove(from, ec);
    return true;
}

std::string SaveSuggestion(const std::string& name, const std::string& desktopFolder, const std::string& homeFolder)
{
    std::error_code ec;
    // A desktop folder that is named but not a directory falls back to home: "notes.txt" with a
    // missing desktop gives homeFolder/notes.txt.
    const bool desktop = !desktopFolder.empty() && fs::is_directory(desktopFolder, ec);
    return (fs::path(desktop ? desktopFolder : homeFolder) / name).string();
}

std::optional<std::string> PlaceReceivedFile(int mode, const std::string& downloadFolder, const std::string& name,
                                             const std::string& presentationFolder, const SavePathQuestion& askSavePath)
{
    if (!IsPlainName(name))
        return std::nullopt;
    const std::string source = (fs::path(downloadFolder) / name).string();
    std::error_code ec;
    if (!fs::is_regular_file(source, ec))
        return std::nullopt;
    if (mode == 1) {
        fs::create_directories(presentationFolder, ec);
        const std::string target = (fs::path(presentationFolder) / name).string();
        // A presentation of the same name is left alone, and the received one stays in the
        // download folder.
        if (fs::exists(target, ec))
            return std::nullopt;
        fs::rename(source, target, ec);
        if (ec && !MoveFileReplacing(source, target))
            return std::nullopt;
        return target;
    }
    // Without a question callback, or when it returns nothing or an empty path, the file stays
    // where it is.
    const std::optional<std::string> chosen = askSavePath ? askSavePath(name) : std::nullopt;
    if (!chosen || chosen->empty())
        return std::nullopt;
    return MoveReceivedFile(downloadFolder, name, *chosen);
}

std::optional<std::string> MoveReceivedFile(const std::string& downloadFolder, const std::string& name,
                                            const std::string& chosen)
{
    if (!IsPlainName(name) || chosen.empty())
        return std::nullopt;
    const std::string source = (fs::path(downloadFolder) / name).string();
    std::error_code ec;
    if (!fs::is_regular_file(source, ec))
        return std::nullopt;
    // When chosen does not exist yet, equivalent reports an error and false, so the move goes
    // ahead.
    if (fs::equivalent(source, chosen, ec))
        return chosen;
    if (!MoveFileReplacing(source, chosen))
        return std::nullopt;
    return chosen;
}

} // namespace kvo::acsry
