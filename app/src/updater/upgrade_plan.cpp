/*
 * Turns the server's buffer of fixed-size slots into entries and then into an UpgradePlan,
 * touching no files or network. splitNewVersionSlots cuts out each slot's text. planUpgrade walks
 * the entries in order and treats web entries by the parity of their index. It appends safe file
 * names to the update list, each followed by "::", and sets unsafe ones aside as refused.
 */
#include "updater/upgrade_plan.h"

#include "kvo/text_util.h"

#include <algorithm>
#include <cstring>

namespace kvo::app {

std::vector<std::string> splitNewVersionSlots(const char* buffer, std::size_t size, int count)
{
    std::vector<std::string> entries;
    // Only whole slots count. Example: 1000 bytes hold 3 slots, so a count of 5 yields 3 entries.
    // A count of zero or below yields none.
    const std::size_t slots = std::min<std::size_t>(size / kNewVersionSlotSize, kNewVersionSlots);
    const std::size_t wanted = count > 0 ? std::min<std::size_t>(static_cast<std::size_t>(count), slots) : 0;
    for (std::size_t i = 0; i < wanted; ++i) {
        const char* slot = buffer + i * kNewVersionSlotSize;
        entries.emplace_back(slot, strnlen(slot, kNewVersionSlotSize));
    }
    return entries;
}

bool isWebEntry(std::string_view entry)
{
    const std::string_view trimmed = trimText(entry, kSpaceAndTab);
    return trimmed.size() >= 4 && equalsNoCase(trimmed.substr(0, 4), "http");
}

namespace {

// A colon at either end would run into the "::" that joins the list's pieces, and the list
// would read back split elsewhere.
bool hasControlOrListSeparator(std::string_view text)
{
    if (!text.empty() && (text.front() == ':' || text.back() == ':'))
        return true;
    return text.find("::") != std::string_view::npos || std::any_of(text.begin(), text.end(), [](char c) {
               const auto u = static_cast<unsigned char>(c);
               // Bytes 0x00 to 0x1F and DEL count as control characters. Bytes from 0x80 up pass.
               return u < 0x20 || u == 0x7F;
           });
}

} // namespace

bool isSafeUpdateName(std::string_view name)
{
    return !hasControlOrListSeparator(name) && name.find("..") == std::string_view::npos
        && name.find_first_of("/\\") == std::string_view::npos;
}

UpgradePlan planUpgrade(const std::vector<std::string>& entries, int upgradeFileCount)
{
    UpgradePlan plan;
    // Computed from the unclamped count: 6 gives 2, while 0 or 1 give -1 and 2 or 3 give 0 in the
    // header.
    const int pairCount = upgradeFileCount / 2 - 1;
    const std::size_t count = std::min({entries.size(), static_cast<std::size_t>(std::max(upgradeFileCount, 0)),
                                        static_cast<std::size_t>(kNewVersionSlots)});
    std::string header;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& entry = entries[i];
        const bool even = i % 2 == 0;
        // Web entries are checked only for control characters and for colons at the ends or
        // doubled. Slashes and ".." are allowed, since an address needs them.
        if (isWebEntry(entry) && hasControlOrListSeparator(entry)) {
            plan.refused.push_back(entry);
        } else if (isWebEntry(entry)) {
            if (even) {
                header = entry + "::";
                plan.updaterUrl = entry + "/" + kUpdaterProgram;
            } else {
                header += entry + "::" + std::to_string(pairCount) + "::";
                plan.updateList = header + plan.updateList;
            }
        } else if (isSafeUpdateName(entry)) {
            plan.updateList += entry + "::";
        } else {
            plan.refused.push_back(entry);
        }
    }
    return plan;
}

} // namespace kvo::app
