#pragma once
// Turning the server's new-version list into the updater's address and the update list the
// updater reads. Pure: no files, no network.
#include <string>
#include <string_view>
#include <vector>

namespace kvo::app {

constexpr int kNewVersionSlots = 200;
constexpr std::size_t kNewVersionSlotSize = 256;
constexpr const char* kUpdaterProgram = "ViZavavod.exe";
constexpr const char* kUpdateListFile = "~UpList.tup";

struct UpgradePlan {
    std::string updaterUrl; // empty when the list held no web address
    std::string updateList; // the whole content of the update list file
    std::vector<std::string> refused; // file names dropped because they could leave the folder
};

// The texts of a 51200-byte buffer of 256-byte slots (each cut at its first zero byte and
// at its slot), count of them and never more than the slots.
std::vector<std::string> splitNewVersionSlots(const char* buffer, std::size_t size, int count);

// An entry whose first four characters, blanks trimmed, read "http" in any case.
bool isWebEntry(std::string_view entry);
// A file name from the server that may go into the update list: no folder separators, no
// "..", no "::" (the list's own separator) and no control characters.
bool isSafeUpdateName(std::string_view name);

// Entries go in pairs; an even web entry gives the updater's address (the last one wins), an
// odd web entry puts the header in front of everything collected so far.
UpgradePlan planUpgrade(const std::vector<std::string>& entries, int upgradeFileCount);

} // namespace kvo::app
