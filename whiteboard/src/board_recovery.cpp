#include "board_recovery.h"

#include "kvo/ini.h"

#include <filesystem>
#include <system_error>

namespace kvo::wboard {
namespace {

constexpr const char* kSection = "Whiteboard";
constexpr const char* kKey = "Recovered Board";
constexpr int kMostRecoveries = 100;

} // namespace

std::string recoveryPathFor(const std::string& savePath, const std::string& folder)
{
    namespace fs = std::filesystem;
    fs::path base = savePath.empty() ? fs::path(folder) / "noname.wbd" : fs::path(savePath);
    const fs::path parent = base.parent_path();
    const std::string stem = base.stem().string();
    for (int n = 1; n <= kMostRecoveries; ++n) {
        const std::string name = stem + ".recovered" + (n == 1 ? "" : "-" + std::to_string(n)) + ".wbd";
        const fs::path candidate = parent / name;
        std::error_code ec;
        if (!fs::exists(candidate, ec) && !ec)
            return candidate.string();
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
    writeProfileString(kSection, kKey, std::nullopt, settingsPath);
    return "The whiteboard was not saved when kavuno last ended. It was kept in " + path + ".";
}

} // namespace kvo::wboard
