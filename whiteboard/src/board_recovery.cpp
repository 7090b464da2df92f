/*
 * Finds a free recovery file name for an unsaved board, either beside its save path or in a
 * fallback folder. It tries each place in order until the caller's writer succeeds. It records the
 * written path in the settings file under one section and key, and later turns that note into a
 * one-time notice. Numbered names are tried first, then a name stamped with the local time.
 */
#include "board_recovery.h"

#include "kvo/ini.h"

#include <ctime>
#include <filesystem>
#include <utility>
#include <system_error>

namespace kvo::wboard {
namespace {

constexpr const char* kSection = "Whiteboard";
constexpr const char* kKey = "Recovered Board";
constexpr int kMostRecoveries = 100;

} // namespace

namespace {

bool taken(const std::filesystem::path& candidate)
{
    // A folder that is a plain file or cannot be read says "taken" or errs: either way the
    // writer finds out when it tries.
    std::error_code ec;
    return std::filesystem::exists(candidate, ec) && !ec;
}

std::string timeStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    // The stamp is made of year, month, day, hour, minute and second digits in the local time
    // zone, so it sorts in time order.
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

} // namespace

std::string recoveryPathFor(const std::string& savePath, const std::string& folder)
{
    namespace fs = std::filesystem;
    // A board that was never saved takes the name noname.wbd inside folder as its base.
    fs::path base = savePath.empty() ? fs::path(folder) / "noname.wbd" : fs::path(savePath);
    const fs::path parent = base.parent_path();
    const std::string stem = base.stem().string() + ".recovered";
    for (int n = 1; n <= kMostRecoveries; ++n) {
        // n = 1 gives "name.recovered.wbd" and n = 2 gives "name.recovered-2.wbd", up to "-100".
        const fs::path candidate = parent / (stem + (n == 1 ? "" : "-" + std::to_string(n)) + ".wbd");
        if (!taken(candidate))
            return candidate.string();
    }
    // Every number is taken: an earlier recovery is never written over, the time tells this
    // one apart instead.
    const fs::path stamped = parent / (stem + "-" + timeStamp() + ".wbd");
    // An empty result tells keepRecoveredBoard to try its next place.
    return taken(stamped) ? std::string() : stamped.string();
}

std::string keepRecoveredBoard(const std::string& savePath, const std::vector<std::string>& folders,
                               const std::function<bool(const std::string&)>& write)
{
    // The save path, when there is one, is tried before any folder; empty folder names are
    // skipped.
    std::vector<std::pair<std::string, std::string>> places; // {save path, folder}
    if (!savePath.empty())
        places.emplace_back(savePath, std::string());
    for (const std::string& folder : folders)
        if (!folder.empty())
            places.emplace_back(std::string(), folder);
    for (const auto& [path, folder] : places) {
        if (!folder.empty()) {
            std::error_code ec;
            // Errors are ignored here; a folder that cannot be made shows up as a failed write,
            // and the next place is tried.
            std::filesystem::create_directories(folder, ec);
        }
        const std::string candidate = recoveryPathFor(path, folder);
        // A place is used only when a name was found and the writer reports a whole write.
        if (!candidate.empty() && write(candidate))
            return candidate;
    }
    return {};
}

void noteRecoveredBoard(const std::string& recoveryPath, const std::string& settingsPath)
{
    writeProfileString(kSection, kKey, recoveryPath, settingsPath);
}

std::string takeRecoveredBoardNotice(const std::string& settingsPath)
{
    const std::string path = getProfileString(kSection, kKey, "", settingsPath);
    if (path.empty())
        return {};
    // The key is cleared after it is read, which is what makes the notice a one-time message.
    writeProfileString(kSection, kKey, std::nullopt, settingsPath);
    return "The whiteboard was not saved when kavuno last ended. It was kept in " + path + ".";
}

} // namespace kvo::wboard
