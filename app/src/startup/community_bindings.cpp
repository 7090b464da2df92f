/*
 * Adapts the community library's exports to the program's own shapes. The server list becomes a
 * ServerListSource whose count is asked anew on each call. The new-version buffer is split into
 * strings by slot for the upgrade, which downloads into the program folder.
 */
#include "startup/community_bindings.h"

#include "updater/http_download.h"
#include "updater/updater.h"

#include "kvo/program_path.h"

#include "kvoComm.h"

#include <vector>

namespace kvo::app {
namespace {

constexpr std::size_t kServerTextSize = 1024;

} // namespace

ServerListSource communityServerList()
{
    return {
        [] { return BvComm_GetServerListCnt(); },
        [](int index, std::string& name, std::string& address) {
            std::vector<char> nameBuffer(kServerTextSize, 0), addressBuffer(kServerTextSize, 0);
            if (!BvComm_GetServerList(index, nameBuffer.data(), addressBuffer.data()))
                return false;
            // Ends each buffer in its last byte, so the copy into the strings stops inside it even
            // when the library filled all 1024 characters.
            nameBuffer.back() = addressBuffer.back() = '\0';
            name = nameBuffer.data();
            address = addressBuffer.data();
            return true;
        },
    };
}

int communityUpgradeFileCount() { return BvComm_GetUpgradeFileCount(); }

std::vector<std::string> communityNewVersionList()
{
    std::vector<char> buffer(kNewVersionSlots * kNewVersionSlotSize, 0);
    BvComm_GetNewVersionFile(buffer.data());
    return splitNewVersionSlots(buffer.data(), buffer.size(), communityUpgradeFileCount());
}

void runProgramUpgrade()
{
    runUpgrade(communityNewVersionList(), communityUpgradeFileCount(), GetProgramPath(FOLDER_PROGRAM),
               downloadUrlToFile);
}

} // namespace kvo::app
