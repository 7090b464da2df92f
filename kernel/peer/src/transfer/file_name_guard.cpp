/*
 * Turns a peer's offered name into a bare packed file name, and strips the packing extension from
 * a vetted one.
 */
#include "transfer/file_name_guard.h"

#include "wire/fixed_text.h"

#include <algorithm>

namespace kvo::peer {

namespace {

bool usableName(std::string_view name)
{
    if (name.empty() || name == "." || name == ".." || name.size() > FILE_NAME_MAX)
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        // Control bytes, DEL and either separator make a name unusable; bytes from 0x80 up pass.
        return b < 0x20 || b == 0x7F || c == '/' || c == '\\';
    });
}

} // namespace

std::optional<std::string> VetOfferedName(std::string_view offered)
{
    const auto end = offered.find('\0');
    if (end != std::string_view::npos)
        offered = offered.substr(0, end);
    const auto separator = offered.find_last_of("/\\");
    if (separator != std::string_view::npos)
        offered.remove_prefix(separator + 1);
    // The name must be longer than the extension: "x.BVZ" passes, while ".BVZ" alone fails here.
    if (!usableName(offered) || offered.size() <= PACKED_EXTENSION.size())
        return std::nullopt;
    if (!equalsNoCase(offered.substr(offered.size() - PACKED_EXTENSION.size()), PACKED_EXTENSION))
        return std::nullopt;
    // The stem is checked on its own, so "..BVZ" is refused because its stem is ".".
    if (!usableName(offered.substr(0, offered.size() - PACKED_EXTENSION.size())))
        return std::nullopt;
    return std::string(offered);
}

std::string UnpackedName(std::string_view packedName)
{
    // Cuts the last four bytes without looking at them; a shorter name yields an empty string.
    if (packedName.size() < PACKED_EXTENSION.size())
        return {};
    return std::string(packedName.substr(0, packedName.size() - PACKED_EXTENSION.size()));
}

} // namespace kvo::peer
