// Profile files are read whole on every call: they are small, and several threads and processes
// (the main program and the libraries, or several clients in a test) write the same files. Writes
// wait in the process and are written whole by one writer (profile_writer.h).
#include "kvo/ini.h"

#include "ini_document.h"
#include "profile_writer.h"
#include "kvo/debug.h"
#include "kvo/text_util.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvo {
namespace {

using detail::IniDocument;

IniDocument load(const std::string& path) { return detail::readProfile(path); }

// A true result means only that the change was handed to queueProfileChange; a missing folder
// refuses it here, before anything is queued.
bool queue(const std::string& path, detail::ProfileChange change)
{
    if (!detail::profileFolderExists(path)) {
        debugOutput("profile %s: no folder to write it in", path.c_str());
        return false;
    }
    detail::queueProfileChange(path, std::move(change));
    return true;
}

} // namespace

std::string getProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                             const std::string& path)
{
    // A key that is present but empty returns the empty string, not the default; only the default
    // has its trailing blanks removed.
    if (std::optional<std::string> value = load(path).value(section, key))
        return *value;
    return std::string(trimTrailing(defaultValue, kSpaceAndTab));
}

int getProfileInt(std::string_view section, std::string_view key, int defaultValue, const std::string& path)
{
    const std::optional<std::string> value = load(path).value(section, key);
    if (!value || value->empty())
        return defaultValue;
    std::string_view digits = *value;
    bool negative = false;
    if (digits.front() == '-' || digits.front() == '+') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    long long number = 0;
    // Only leading digits count, so "12px" gives 12 and "abc" gives 0 rather than the default.
    for (char c : digits) {
        if (c < '0' || c > '9')
            break;
        number = number * 10 + (c - '0');
        // Stopping just past INT_MAX + 1 keeps the long long from overflowing; INT_MAX + 1 itself
        // is allowed so "-2147483648" negates to INT_MIN exactly, while "99999999999" is clamped
        // to INT_MAX.
        if (number > static_cast<long long>(INT_MAX) + 1)
            break;
    }
    if (negative)
        number = -number;
    return static_cast<int>(std::clamp<long long>(number, INT_MIN, INT_MAX));
}

bool writeProfileString(std::string_view section, std::string_view key, std::optional<std::string_view> value,
                        const std::string& path)
{
    // Checked before queueing, so a refused name or value never reaches the file.
    if (!detail::validSectionName(section) || !detail::validKeyName(key) || (value && !detail::validValue(*value))) {
        debugOutput("profile %s: refusing a name or value with a line break or separator", path.c_str());
        return false;
    }
    return queue(path, {std::string(section), std::string(key),
                        value ? std::optional<std::string>(std::string(*value)) : std::nullopt});
}

bool getProfileStruct(std::string_view section, std::string_view key, void* out, std::size_t size,
                      const std::string& path)
{
    const std::optional<std::string> value = load(path).value(section, key);
    return value && detail::decodeRecord(*value, out, size);
}

bool writeProfileStruct(std::string_view section, std::string_view key, const void* data, std::size_t size,
                        const std::string& path)
{
    // Null data is accepted only with size 0, which writes just the checksum "00".
    if (!data && size)
        return false;
    return writeProfileString(section, key, detail::encodeRecord(data, size), path);
}

bool deleteProfileSection(std::string_view section, const std::string& path)
{
    // A key of nullopt marks the change as the removal of the whole section.
    return queue(path, {std::string(section), std::nullopt, std::nullopt});
}

std::vector<std::string> getProfileKeys(std::string_view section, const std::string& path)
{
    return load(path).keys(section);
}

bool flushProfiles() { return detail::flushProfileChanges(); }

bool makePrivateFile(const std::string& path) { return detail::makePrivateProfileFile(path); }

} // namespace kvo
