// The new-version list comes from the directory server: any bytes in its slots and any count
// must give an update list whose pieces are web addresses, the pair count or names that stay in
// the program folder.
#include "updater/upgrade_plan.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace kvo::app;
    if (size < 2)
        return 0;
    const int count = static_cast<int8_t>(data[0]) * 2 + (data[1] & 1);
    std::vector<char> buffer(kNewVersionSlots * kNewVersionSlotSize, 0);
    // Spread the input over the first slots so that short inputs reach several entries.
    for (size_t i = 2; i < size && i - 2 < buffer.size(); ++i)
        buffer[((i - 2) % 8) * kNewVersionSlotSize + (i - 2) / 8] = static_cast<char>(data[i]);
    const std::vector<std::string> entries = splitNewVersionSlots(buffer.data(), buffer.size(), count);
    const UpgradePlan plan = planUpgrade(entries, count);

    const std::string& list = plan.updateList;
    for (std::size_t at = 0; at < list.size();) {
        std::size_t next = list.find("::", at);
        if (next == std::string::npos)
            next = list.size();
        const std::string piece = list.substr(at, next - at);
        if (!isWebEntry(piece) && !isSafeUpdateName(piece))
            std::abort();
        at = next + 2;
    }
    for (char c : list)
        if (static_cast<unsigned char>(c) < 0x20)
            std::abort();
    return 0;
}
